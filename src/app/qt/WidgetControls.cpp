/*
 * Helpers shared by the windows for building controls from a FormLayout table and tying the
 * table's handlers to them. addControls makes one widget per row, whose kind chooses the class,
 * and sets its name and geometry and the tab chain. madeControl finds a control again by name, so
 * addControls must run before connectEvent. connectEvent makes the timer of a Tick row itself and,
 * for other rows, turns a widget signal into a ControlInput for the handler. The screen helpers
 * measure and place top-level windows by their frame, and BusyCursor holds a wait cursor for its
 * lifetime.
 */
#include "WidgetControls.h"

#include "WidgetDialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

void setDesignedFont(QWidget* window)
{
    // If that family is missing, the SansSerif style hint lets Qt pick a sans-serif substitute.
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
    // For example, a list already holding "COM1" and "COM2" with the same items wanted is left
    // alone and keeps its selection; any difference in the items or their order clears and refills
    // it.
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
        // The keypad's Enter carries KeypadModifier, which the mask ignores. Shift or Ctrl with
        // Enter is left to the button.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The cast holds because the filter is installed only by pressedByEnter, on a button.
        // Returning true keeps the key from going any further.
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
};

} // namespace

void pressedByEnter(QPushButton* button)
{
    // The filter is a child of the button, so it is deleted with the button.
    button->installEventFilter(new EnterPressesButton(button));
}

BusyCursor::BusyCursor(bool busy) : busy(busy)
{
    // Override cursors stack, so each set here is paired with exactly one restore in the
    // destructor; false does neither.
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    if (busy)
        QGuiApplication::restoreOverrideCursor();
}

const QScreen* screenOf(const QWidget* window)
{
    // A window whose frame centre lies on no screen, off-screen for example, falls back to the
    // primary screen.
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

ScreenRect availableArea(const QWidget* window)
{
    const QScreen* screen = screenOf(window);
    // Without any screen, the window's own frame serves as the area, so placement leaves it where
    // it is.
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
    // For example, a frame of 402 by 430 around an inside of 400 by 400 gives 2 by 30; a rectangle
    // of 600 by 500 then resizes the inside to 598 by 470. Before the window manager adds a frame,
    // the difference can be zero.
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(QSize(rect.width, rect.height) - frame);
    // A top-level window's position is its frame's.
    window->move(rect.left, rect.top);
}

namespace {

QWidget* makeControl(QWidget* window, const ControlLayout& row)
{
    // Only buttons use the caption here; labels get their text later from the logic or the caller.
    const QString caption = QString::fromLatin1(row.caption);
    switch (row.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(window);
        if (row.centred)
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        return label;
    }
    case ControlKind::Edit:
        return new QLineEdit(window);
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, window);
        // Return in a field must not press a button of its own accord.
        button->setAutoDefault(false);
        pressedByEnter(button);
        return button;
    }
    case ControlKind::DropDownList:
        return new QComboBox(window);
    case ControlKind::EditableDropDown: {
        auto* list = new QComboBox(window);
        list->setEditable(true);
        // A sent line is not added to the list.
        list->setInsertPolicy(QComboBox::NoInsert);
        return list;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(window);
        // QProgressBar ignores a value set outside this range.
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::Shape: {
        auto* shape = new QFrame(window);
        shape->setFrameStyle(QFrame::Box | QFrame::Plain);
        shape->setLineWidth(1);
        shape->setAutoFillBackground(true);
        return shape;
    }
    case ControlKind::Memo: {
        auto* memo = new QPlainTextEdit(window);
        // The program's output: read, selected and copied, never edited.
        memo->setReadOnly(true);
        // The field takes no tabs: Tab leads on to the next control.
        memo->setTabChangesFocus(true);
        return memo;
    }
    }
    // A kind not handled above still yields a plain widget, so the caller always gets something to
    // name and place.
    return new QWidget(window);
}

} // namespace

void addControls(QWidget* window, const FormLayout& form)
{
    std::vector<std::pair<int32_t, QWidget*>> tabChain;
    for (const ControlLayout& row : form) {
        QWidget* control = makeControl(window, row);
        control->setObjectName(QString::fromLatin1(row.name));
        control->setGeometry(row.left, row.top, row.width, row.height);
        // A row with a negative tab order is left out of the chain.
        if (row.tabOrder >= 0)
            tabChain.emplace_back(row.tabOrder, control);
    }
    // std::sort is not stable, so rows with equal tab orders end up in no set order. Orders 2, 0,
    // 1 give the chain 0 → 1 → 2.
    std::sort(tabChain.begin(), tabChain.end(),
              [](const auto& one, const auto& other) { return one.first < other.first; });
    // This starts at 1 because each link joins a control to the one before it; with none or one
    // control, no link is made.
    for (size_t i = 1; i < tabChain.size(); ++i)
        QWidget::setTabOrder(tabChain[i - 1].second, tabChain[i].second);
}

namespace {

// A timer of the window with the logic's interval; the window starts it.
QTimer* addTimer(QWidget* window, const char* name, const TimerState& state)
{
    auto* timer = new QTimer(window);
    timer->setObjectName(QString::fromLatin1(name));
    // The interval is cast to int, the type QTimer takes.
    timer->setInterval(static_cast<int>(state.intervalMs));
    timer->setSingleShot(state.singleShot);
    return timer;
}

std::vector<String::String> memoLines(const QString& text)
{
    std::vector<String::String> lines;
    // Empty text gives no lines rather than one empty line; "a\n" gives "a" and "".
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back(fromQString(line));
    return lines;
}

} // namespace

void connectEvent(QWidget* window, const FormLayout& layout, const char* name, ControlEvent event,
                  const TimerState* timer, const std::function<void(const ControlInput&)>& handle)
{
    if (event == ControlEvent::Tick) {
        // A Tick row needs a non-null timer state and is never looked up in the layout, so its
        // name need not be a control's name.
        QObject::connect(addTimer(window, name, *timer), &QTimer::timeout, window, [handle] { handle({}); });
        return;
    }
    // The name must be in the layout, since the result of find is dereferenced.
    const ControlLayout& row = *layout.find(name);
    if (event == ControlEvent::Press) {
        QPushButton* pressed = madeControl<QPushButton>(window, name);
        QObject::connect(pressed, &QPushButton::clicked, window, [handle, pressed] {
            ControlInput input;
            // The sender is the button itself, so one handler can serve several buttons.
            input.sender = pressed;
            handle(input);
        });
    } else if (event == ControlEvent::Choose) {
        // currentIndexChanged fires on changes made by the program too, with -1 when the list is
        // cleared; the windows block the combo box's signals while they fill it.
        QObject::connect(madeControl<QComboBox>(window, name), &QComboBox::currentIndexChanged, window,
                         [handle](int index) {
                             ControlInput input;
                             input.itemIndex = index;
                             handle(input);
                         });
    } else if (row.kind == ControlKind::Memo) {
        auto* memo = madeControl<QPlainTextEdit>(window, name);
        // textChanged also fires when the program sets the text, which is why ConsoleWindow blocks
        // the memo's signals in showState.
        QObject::connect(memo, &QPlainTextEdit::textChanged, window, [handle, memo] {
            ControlInput input;
            input.lines = memoLines(memo->toPlainText());
            handle(input);
        });
    } else if (row.kind == ControlKind::EditableDropDown) {
        // The text arrives on every change to the editable box's text, typed or chosen from the
        // list.
        QObject::connect(madeControl<QComboBox>(window, name), &QComboBox::currentTextChanged, window,
                         [handle](const QString& text) {
                             ControlInput input;
                             input.text = fromQString(text);
                             handle(input);
                         });
    } else {
        // Only what the operator types: the program's own text is in the state already.
        QObject::connect(madeControl<QLineEdit>(window, name), &QLineEdit::textEdited, window,
                         [handle](const QString& text) {
                             ControlInput input;
                             input.text = fromQString(text);
                             handle(input);
                         });
    }
}
