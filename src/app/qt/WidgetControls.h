// Building a window's controls from its table: names, geometry, timers, tab order
// and the designed font, the same way for every window.
#pragma once

#include "ControlState.h"
#include "ControlTable.h"
#include "WindowPlacement.h"

#include <QPushButton>
#include <QWidget>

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

// A timer of the window with the logic's interval; the window starts it.
QTimer* addTimer(QWidget* window, const char* name, const TimerState& state);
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

// Each button of the table runs its handler through runHandler, under the busy cursor
// where the table asks for it.
template <class Form, size_t count, class RunHandler>
void connectButtons(QWidget* window, const ButtonHandler<Form> (&buttons)[count], RunHandler runHandler)
{
    for (const ButtonHandler<Form>& button : buttons) {
        QPushButton* pressed = madeControl<QPushButton>(window, button.name);
        QObject::connect(pressed, &QPushButton::clicked, window, [&button, pressed, runHandler] {
            const BusyCursor busy(button.busy);
            runHandler([&button, pressed](Form& form) { button.press(form, pressed); });
        });
    }
}

// The screen under the window's centre, or the primary screen (nullptr without any).
const QScreen* screenOf(const QWidget* window);
// The part of the window's screen that windows may take (without panels and docks).
ScreenRect availableArea(const QWidget* window);
// The outer rectangle of a top-level window, frame included.
ScreenRect outerRect(const QWidget* window);
// Moves and sizes a top-level window so that its frame covers the rectangle.
void setOuterRect(QWidget* window, const ScreenRect& rect);
