// Building a window's controls from its table: names, geometry, timers, tab order,
// the designed font and the handlers, the same way for every window.
#pragma once

#include "ControlState.h"
#include "ControlTable.h"
#include "WindowPlacement.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QScreen;
class QTimer;

// Makes every control of the form's table in the window, in the table's order (which is
// their stacking order), and links them in the table's tab order.
void addControls(QWidget* window, const FormLayout& form);
// The control of that name the table made.
template <class Control>
Control* madeControl(QWidget* window, const char* name)
{
    return window->findChild<Control*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// "MS Sans Serif", 8 point, or the nearest sans-serif font at hand.
void setDesignedFont(QWidget* window);
// Puts the items into the list unless it holds them already, which would lose the
// selection and the text typed.
void showItems(QComboBox* list, const std::vector<String::String>& items);
// Enter on the focused button presses it, as Space does.
void pressedByEnter(QPushButton* button);
// A busy cursor, when asked for, for as long as it lives: the window does not respond while a command
// talks to the camera on the window thread.
class BusyCursor {
public:
    explicit BusyCursor(bool busy = true);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool busy;
};

// Makes the timer, or finds the control, of that name and hands its event to handle.
void connectEvent(QWidget* window, const FormLayout& layout, const char* name, ControlEvent event,
                  const TimerState* timer, const std::function<void(const ControlInput&)>& handle);

// Each row of the handler table runs its handler through runHandler, under the busy cursor
// where the table asks for it.
template <class Form, size_t count, class RunHandler>
void connectHandlers(QWidget* window, const FormLayout& layout, Form& form,
                     const ControlHandler<Form> (&handlers)[count], RunHandler runHandler)
{
    for (const ControlHandler<Form>& row : handlers)
        connectEvent(window, layout, row.name, row.event, row.timer ? &(form.*row.timer) : nullptr,
                     [&form, &row, runHandler](const ControlInput& input) {
                         runControlHandler(row, form, input, [&runHandler](bool busy, const auto& handler) {
                             const BusyCursor held(busy);
                             runHandler(handler);
                         });
                     });
}

// The screen under the window's centre, or the primary screen (nullptr without any).
const QScreen* screenOf(const QWidget* window);
// The part of the window's screen that windows may take (without panels and docks).
ScreenRect availableArea(const QWidget* window);
// The outer rectangle of a top-level window, frame included.
ScreenRect outerRect(const QWidget* window);
// Moves and sizes a top-level window so that its frame covers the rectangle.
void setOuterRect(QWidget* window, const ScreenRect& rect);
