// The windows as designed: every control's name, kind, rectangle, caption and tab
// order, and what each button runs, as data that each toolkit binding loops over.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ControlKind {
    Label,
    Edit,
    Button,
    DropDownList,     // choose from the list only
    EditableDropDown, // a list whose text may also be typed
    ProgressBar,
    Shape,            // a rectangle drawn in its fill colour
    Memo,             // multi-line text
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

// What pressing a button runs, the same in every binding: the form's handler, given the
// control pressed, and whether the window is held (busy cursor) while it talks to the camera.
template <class Form>
struct ButtonHandler {
    const char* name;
    bool busy;
    void (*press)(Form& form, const void* sender);
};

// TForm1, its controls in the order of its fields.
extern const FormLayout mainFormLayout;
// TFormConsole, its controls in the order of its fields.
extern const FormLayout consoleFormLayout;

extern const ButtonHandler<TForm1> mainButtonHandlers[5];
extern const ButtonHandler<TFormConsole> consoleButtonHandlers[4];
