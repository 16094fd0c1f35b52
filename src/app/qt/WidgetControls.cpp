#include "WidgetControls.h"

#include "WidgetDialogs.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

QTimer* addTimer(QWidget* window, const char* name, const TimerState& state)
{
    auto* timer = new QTimer(window);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(static_cast<int>(state.intervalMs));
    return timer;
}

void setTabOrderChain(std::initializer_list<QWidget*> order)
{
    QWidget* previous = nullptr;
    for (QWidget* next : order) {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

void setDesignedFont(QWidget* window)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    window->setFont(font);
}

void showItems(QComboBox* list, const std::vector<String::String>& items)
{
    const QStringList wanted = toQStringList(items);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->itemText(i);
    if (shown == wanted)
        return;
    list->clear();
    list->addItems(wanted);
}

namespace {

// Qt's own way (auto-default buttons) works in dialogs only and there makes the first
// focused button the dialog's default for good, pressed by Enter in any field.
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
};

} // namespace

void pressedByEnter(QPushButton* button)
{
    button->installEventFilter(new EnterPressesButton(button));
}

BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

const QScreen* screenOf(const QWidget* window)
{
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

ScreenRect availableArea(const QWidget* window)
{
    const QScreen* screen = screenOf(window);
    if (!screen)
        return outerRect(window);
    const QRect area = screen->availableGeometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

ScreenRect outerRect(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return {frame.x(), frame.y(), frame.width(), frame.height()};
}

void setOuterRect(QWidget* window, const ScreenRect& rect)
{
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(QSize(rect.width, rect.height) - frame);
    // A top-level window's position is its frame's.
    window->move(rect.left, rect.top);
}
