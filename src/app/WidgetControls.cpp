/*
 * Helpers that build each window's widgets the same way. Timers are made with the logic's interval
 * but left stopped.
 */
#include "WidgetControls.h"

#include "WidgetDialogs.h"

#include <QComboBox>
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
    // The first control only becomes previous, and each later one is linked after it, so {a, b, c}
    // sets a before b and b before c.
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
    // An unchanged list returns here, which keeps the selection and the typed text.
    if (shown == wanted)
        return;
    list->clear();
    list->addItems(wanted);
}
