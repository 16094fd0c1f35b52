// The windows as designed: every control's name, kind, rectangle, caption and tab
// order, and what each control and timer runs, as data that each toolkit binding loops over.
#pragma once

#include "ControlState.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ControlKind {
    Label,
    Edit,
    Button,
    DropDownList,     // choose from the list only
    EditableDropDown, // a list whose text may also be typed
    ProgressBar,
    Shape, // a rectangle drawn in its fill colour
    Memo,  // multi-line text
};

struct ControlLayout {
    const char* name;
    ControlKind kind;
    int32_t left, top, width, height; // pixels of the client area at 96 dots per inch
    const char* caption;              // caption or initial text
    int32_t tabOrder;                 // -1: outside the tab order
    bool autoSize;                    // a label that takes the size of its caption
    bool centred;                     // text centred
};

struct FormLayout {
    const char* name;
    const char* caption;
    int32_t left, top;     // where it is designed to appear (a centred form ignores them)
    int32_t width, height; // the client area, or the whole window when wholeWindowSize
    bool wholeWindowSize;
    bool fixedFrame; // no resizing, no minimise or maximise box
    bool centred;    // centred on the screen when first shown
    const ControlLayout* controls;
    size_t controlCount;

    const ControlLayout* begin() const { return controls; }
    const ControlLayout* end() const { return controls + controlCount; }
    // The control of that name, or null.
    const ControlLayout* find(const char* controlName) const;
};

// The designed font of both windows: "MS Sans Serif", 11 pixels high (8 point at 96 dpi).
constexpr const char* designedFontName = "MS Sans Serif";
constexpr int32_t designedFontHeight = -11;
constexpr int32_t designedFontPoints = 8;

class TForm1;
class TFormConsole;

// What the operator or a timer did to a control, as the binding reads it from its toolkit.
struct ControlInput {
    const void* sender = nullptr;      // the control pressed
    int32_t itemIndex = -1;            // the list item chosen
    String::String text;               // a field's or an editable list's text as it now stands
    std::vector<String::String> lines; // a memo's lines as they now stand
};

enum class ControlEvent {
    Press,  // a button pressed
    Choose, // a list item chosen
    Type,   // text typed: kept in the control state as it comes, no handler runs
    Tick,   // a timer of the form ran out
};

// What a control's or a timer's event runs, the same in every binding: the form's handler,
// and whether the window is held (busy cursor) while it talks to the camera.
template <class Form>
struct ControlHandler {
    const char* name; // a control of the form's table, or one of its timers
    ControlEvent event;
    bool busy;
    void (*run)(Form& form, const ControlInput& input);
    TimerState Form::*timer = nullptr; // the timer's state, for a tick
};

// Runs a row for its event: typed text straight into the form's state, any other event
// through the binding's runHandler(busy, handler), which holds the window while a busy row runs.
template <class Form, class RunHandler>
void runControlHandler(const ControlHandler<Form>& row, Form& form, const ControlInput& input, RunHandler runHandler)
{
    if (row.event == ControlEvent::Type) {
        row.run(form, input);
        return;
    }
    runHandler(row.busy, [&row, &input](Form& running) { row.run(running, input); });
}

// TForm1, its controls in the order of its fields.
extern const FormLayout mainFormLayout;
// TFormConsole, its controls in the order of its fields.
extern const FormLayout consoleFormLayout;

// Every event the windows handle; the ticks in the order of the timers' identifiers.
extern const ControlHandler<TForm1> mainHandlers[10];
extern const ControlHandler<TFormConsole> consoleHandlers[7];
