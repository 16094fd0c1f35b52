#include "ControlTable.h"

#include "DFormConsole.h"
#include "DFormMain.h"

#include <cstring>

namespace {

using K = ControlKind;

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

const ControlLayout consoleControls[] = {
    {"ComboBox1", K::EditableDropDown, 32, 16, 369, 21, TFormConsole::presetCommand, 0, false, false},
    {"Button1", K::Button, 424, 16, 75, 25, "Send", 1, false, false},
    {"Button3", K::Button, 424, 72, 75, 25, "Reset (vc8f3)", 2, false, false},
    {"Button2", K::Button, 424, 112, 75, 25, "Button2", 3, false, false},
    {"Memo1", K::Memo, 32, 48, 369, 121, "", 4, false, false},
    {"Button4", K::Button, 424, 144, 75, 25, "MasterCode", 5, false, false},
};

} // namespace

const ControlLayout* FormLayout::find(const char* controlName) const
{
    for (const ControlLayout& control : *this)
        if (std::strcmp(control.name, controlName) == 0)
            return &control;
    return nullptr;
}

const FormLayout mainFormLayout = {"Form1", TForm1::caption, 700, 590, 549, 270, false, true, true,
                               mainControls, sizeof mainControls / sizeof mainControls[0]};

const FormLayout consoleFormLayout = {"FormConsole", TFormConsole::caption, 780, 255, 547, 217, true, false, false,
                                  consoleControls, sizeof consoleControls / sizeof consoleControls[0]};

const ButtonHandler<TForm1> mainButtonHandlers[5] = {
    {"Button1", false, [](TForm1& form, const void*) { form.Button1Click(); }},
    {"Button2", true, [](TForm1& form, const void*) { form.Button2Click(); }},
    {"ButtonCheck", true, [](TForm1& form, const void* sender) { form.ButtonCheckClick(sender); }},
    {"ButtonDefpixMap", true, [](TForm1& form, const void*) { form.ButtonDefpixMapClick(); }},
    {"Button3", true, [](TForm1& form, const void*) { form.Button3Click(); }},
};

// Every console button talks to the camera.
const ButtonHandler<TFormConsole> consoleButtonHandlers[4] = {
    {"Button1", true, [](TFormConsole& form, const void*) { form.Button1Click(); }},
    {"Button3", true, [](TFormConsole& form, const void*) { form.Button3Click(); }},
    {"Button2", true, [](TFormConsole& form, const void*) { form.Button2Click(); }},
    {"Button4", true, [](TFormConsole& form, const void*) { form.Button4Click(); }},
};
