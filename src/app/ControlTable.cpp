/*
 * Holds both windows' designs and event tables as constant arrays. Each FormLayout points at its
 * control array and takes its count from the array's size, so adding a row needs no other change,
 * and find walks those rows by name. Each handler row ties a control or timer name and an event to
 * a lambda that calls the form's handler. runControlHandler then runs it directly for typed text,
 * or through the binding.
 */
#include "ControlTable.h"

#include "DFormConsole.h"
#include "DFormMain.h"

#include <cstring>

namespace {

using K = ControlKind;

// Row fields in order: name, kind, left, top, width, height, caption, tab order, autoSize,
// centred. Tab orders 0 to 8 are each used once; the labels and the shape stay outside the tab
// order.
const ControlLayout mainControls[] = {
    {"Label1", K::Label, 16, 222, 409, 17, "Label1", -1, false, true},
    {"ProgressBar1", K::ProgressBar, 16, 184, 345, 17, "", 0, false, false},
    {"Edit1", K::Edit, 16, 80, 481, 21, "Edit1", 1, false, false},
    {"Button1", K::Button, 504, 80, 25, 25, "...", 2, false, false},
    {"Button2", K::Button, 456, 184, 75, 65, "Update", 3, false, false},
    {"ComboBox1", K::DropDownList, 16, 128, 305, 21, "", 4, false, false},
    {"Label2", K::Label, 16, 64, 55, 13, "Firmwarefile", -1, true, false},
    {"Label3", K::Label, 16, 168, 41, 13, "Progress", -1, true, false},
    {"Label4", K::Label, 368, 184, 32, 13, "Label4", -1, true, false},
    {"Edit2", K::Edit, 16, 24, 433, 21, "Edit2", 5, false, false},
    {"Label5", K::Label, 16, 8, 36, 13, "Camera", -1, true, false},
    {"ButtonCheck", K::Button, 456, 24, 75, 25, "Check", 6, false, false},
    {"Label6", K::Label, 16, 112, 19, 13, "Port", -1, true, false},
    {"Shape1", K::Shape, 16, 208, 409, 41, "", -1, false, false},
    {"Button3", K::Button, 456, 144, 75, 25, "Console", 7, false, false},
    {"ButtonDefpixMap", K::Button, 456, 112, 75, 25, "Defpix Map", 8, false, false},
};

// The editable list starts with the preset command, like the form's own ComboBox1 state; tab
// orders run 0 to 5.
const ControlLayout consoleControls[] = {
    {"ComboBox1", K::EditableDropDown, 32, 16, 369, 21, TFormConsole::presetCommand, 0, false, false},
    {"Button1", K::Button, 424, 16, 75, 25, "Send", 1, false, false},
    {"Button3", K::Button, 424, 72, 75, 25, "Reset (vc8f3)", 2, false, false},
    {"Button2", K::Button, 424, 112, 75, 25, "Button2", 3, false, false},
    {"Memo1", K::Memo, 32, 48, 369, 121, "", 4, false, false},
    {"Button4", K::Button, 424, 144, 75, 25, "MasterCode", 5, false, false},
};

} // namespace

// A linear strcmp search that returns the first match, so a duplicate name hides the later row;
// controlName must not be null.
const ControlLayout* FormLayout::find(const char* controlName) const
{
    for (const ControlLayout& control : *this)
        if (std::strcmp(control.name, controlName) == 0)
            return &control;
    return nullptr;
}

// Fields in order: name, caption, left, top, width, height, wholeWindowSize, fixedFrame, centred,
// controls, count. The main window is a fixed 549 by 270 client area centred on the screen, so 700
// and 590 go unused.
const FormLayout mainFormLayout = {"Form1",
                                   TForm1::caption,
                                   700,
                                   590,
                                   549,
                                   270,
                                   false,
                                   true,
                                   true,
                                   mainControls,
                                   sizeof mainControls / sizeof mainControls[0]};

// The console's 547 by 217 is the whole window; it can be resized and is not centred, so it
// appears at 780, 255.
const FormLayout consoleFormLayout = {"FormConsole",
                                      TFormConsole::caption,
                                      780,
                                      255,
                                      547,
                                      217,
                                      true,
                                      false,
                                      false,
                                      consoleControls,
                                      sizeof consoleControls / sizeof consoleControls[0]};

namespace {

using E = ControlEvent;

} // namespace

// The array size must match the rows given, since extra elements would be value-initialised with
// null name and run. Edit1 and Edit2 only store typed text. The busy rows (Button2, ButtonCheck,
// ButtonDefpixMap, Button3, TimerStartup) are the ones that reach the camera.
const ControlHandler<TForm1> mainHandlers[10] = {
    {"Edit1", E::Type, false, [](TForm1& form, const ControlInput& input) { form.Edit1.text = input.text; }},
    {"Edit2", E::Type, false, [](TForm1& form, const ControlInput& input) { form.Edit2.text = input.text; }},
    {"ComboBox1", E::Choose, false,
     [](TForm1& form, const ControlInput& input) {
         // The index is stored first, so ComboBox1Change already sees the new selection.
         form.ComboBox1.itemIndex = input.itemIndex;
         form.ComboBox1Change();
     }},
    {"Button1", E::Press, false, [](TForm1& form, const ControlInput&) { form.Button1Click(); }},
    {"Button2", E::Press, true, [](TForm1& form, const ControlInput&) { form.Button2Click(); }},
    {"ButtonCheck", E::Press, true,
     [](TForm1& form, const ControlInput& input) { form.ButtonCheckClick(input.sender); }},
    {"ButtonDefpixMap", E::Press, true, [](TForm1& form, const ControlInput&) { form.ButtonDefpixMapClick(); }},
    {"Button3", E::Press, true, [](TForm1& form, const ControlInput&) { form.Button3Click(); }},
    {"Timer1", E::Tick, false, [](TForm1& form, const ControlInput&) { form.Timer1Timer(); }, &TForm1::Timer1},
    // The start-up check talks to the camera.
    {"TimerStartup", E::Tick, true, [](TForm1& form, const ControlInput&) { form.TimerStartupTimer(); },
     &TForm1::TimerStartup},
};

// Every console button talks to the camera.
const ControlHandler<TFormConsole> consoleHandlers[7] = {
    {"ComboBox1", E::Type, false,
     [](TFormConsole& form, const ControlInput& input) { form.ComboBox1.text = input.text; }},
    {"Memo1", E::Type, false, [](TFormConsole& form, const ControlInput& input) { form.Memo1.lines = input.lines; }},
    {"Button1", E::Press, true, [](TFormConsole& form, const ControlInput&) { form.Button1Click(); }},
    {"Button3", E::Press, true, [](TFormConsole& form, const ControlInput&) { form.Button3Click(); }},
    {"Button2", E::Press, true, [](TFormConsole& form, const ControlInput&) { form.Button2Click(); }},
    {"Button4", E::Press, true, [](TFormConsole& form, const ControlInput&) { form.Button4Click(); }},
    {"Timer1", E::Tick, false, [](TFormConsole& form, const ControlInput&) { form.Timer1Timer(); },
     &TFormConsole::Timer1},
};
