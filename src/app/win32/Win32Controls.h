// A top-level window of the Win32 binding built from its control table: the window
// class, the frame, the designed font, every control in tab order, and its messages
// handed to the binding that owns it.
#pragma once

#include "ControlTable.h"
#include "Stringcls.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <vector>

class Win32Form {
public:
    // Handles one message of the window; false leaves it to the default handling.
    using MessageHandler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;
    // Handles a notification (WM_COMMAND) from one of the table's controls.
    using CommandHandler = std::function<void(const ControlLayout& control, WORD code, HWND sender)>;

    // Creates the window and its controls, hidden. The window class is "T" and the
    // form's name, as the designer named it.
    Win32Form(const FormLayout& layout, HWND owner, CommandHandler command, MessageHandler handler);
    ~Win32Form();
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    HWND handle() const { return window; }
    const FormLayout& layout() const { return form; }
    // The control of that name, or null.
    HWND control(const char* name) const;
    // True once the window has been destroyed (closed).
    bool closed() const { return window == nullptr; }
    void destroy();

    // A label that sizes itself to its caption keeps its place and grows, never
    // shrinks below the designed size, so that a wider font cuts nothing off.
    void setCaption(const char* name, const String::String& caption);

    // The dots per inch the window is laid out for; the table is in pixels at 96.
    UINT dpi() const { return shownDpi; }
    // A length of the table at the window's DPI.
    int32_t scaled(int32_t designed) const;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // The table row of a control's command identifier, or null.
    const ControlLayout* controlOf(WPARAM commandId) const;
    void createControls();
    // The font, the frame's client area and every control at the DPI given.
    void layOut(UINT newDpi);

    const FormLayout& form;
    CommandHandler command;
    MessageHandler handler;
    HFONT font = nullptr;
    UINT shownDpi = 96;
    HWND window = nullptr;
    std::vector<HWND> controls; // in the order of the table
    HWND focusWhenInactive = nullptr;
    bool built = false; // until then the window's messages take the default handling
};

// The first control identifier; the table's rows follow in order. Clear of IDOK and
// IDCANCEL, which the dialog keys send.
constexpr int firstControlId = 1000;

String::String windowText(HWND window);
// Sets the text only when it differs: setting it moves the caret of an edit field.
void setWindowTextKeepingCaret(HWND window, const String::String& text);
// Puts the items into a combo box unless it holds them already, which would lose the
// selection and the text typed. True when it put them in.
bool showItems(HWND comboBox, const std::vector<String::String>& items);
// Widens a combo box's open list to its longest item, so that no port name is cut off.
void fitDroppedWidth(HWND comboBox);
// The executable's name without folder and extension, as Windows programs title
// their default error reports.
String::String applicationName();
// Draws a shape control: the rectangle filled with its colour, in a black outline.
void paintShape(HDC dc, const RECT& shape, COLORREF fill);
// Places a window wholly on the work area of a screen: a form designed centred in the
// middle of its own screen, any other at its designed place on the screen of the
// reference window (the main window), moved the least that brings it whole onto it.
void placeOnScreen(HWND window, HWND reference);
// Moves a window the least that makes it cover none of the visible windows given, while
// whole on the work area of its screen, where that has room.
void placeClear(HWND window, const std::vector<HWND>& uncovered);

// The busy cursor while a handler that talks to the camera holds the window; a
// dialog it opens shows its own.
class BusyCursor {
public:
    explicit BusyCursor(bool busy);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    HCURSOR previous = nullptr;
    bool busy;
};

// Reads what the operator did from a control's notification, for the event of its row in
// the handler table; false when the row does not take that notification.
bool readInput(const ControlLayout& control, ControlEvent event, WORD code, HWND sender, ControlInput& input);

// Runs the handler table's row of a control's notification through runHandler, under the
// busy cursor where the table asks for it.
template <class Form, size_t count, class RunHandler>
void runCommand(const ControlHandler<Form> (&handlers)[count], Form& form, const ControlLayout& control, WORD code,
                HWND sender, RunHandler runHandler)
{
    for (const ControlHandler<Form>& row : handlers) {
        ControlInput input;
        if (std::strcmp(row.name, control.name) == 0 && readInput(control, row.event, code, sender, input))
            runControlHandler(row, form, input, [&runHandler](bool busy, const auto& handler) {
                const BusyCursor held(busy);
                runHandler(handler);
            });
    }
}

// Calls visit(id, row) for each timer of the handler table; the identifiers, as WM_TIMER
// names them, count its ticks from 1 in its order.
template <class Form, size_t count, class Visit>
void forEachTimer(const ControlHandler<Form> (&handlers)[count], Visit visit)
{
    UINT_PTR id = 0;
    for (const ControlHandler<Form>& row : handlers)
        if (row.event == ControlEvent::Tick)
            visit(++id, row);
}

// Runs the handler of the timer with that identifier, as runCommand does.
template <class Form, size_t count, class RunHandler>
void runTimer(const ControlHandler<Form> (&handlers)[count], Form& form, UINT_PTR id, RunHandler runHandler)
{
    forEachTimer(handlers, [&](UINT_PTR tick, const ControlHandler<Form>& row) {
        if (tick == id)
            runControlHandler(row, form, ControlInput(), [&runHandler](bool busy, const auto& handler) {
                const BusyCursor held(busy);
                runHandler(handler);
            });
    });
}

// Runs the message loop until done() holds, the keyboard working the way dialogs do
// in keyWindow (Tab, Enter on the focused button). False when WM_QUIT arrived; it is
// posted again for any loop outside this one.
bool runMessageLoop(HWND keyWindow, const std::function<bool()>& done);
