// The service console's logic, free of any window toolkit: raw command lines, the
// reset, a fixed register write and the master code on a port the main window opened.
#pragma once

#include "ClSerial.h"
#include "ControlState.h"
#include "Inifile.h"
#include "ServiceConsole.h"

class TFormConsole {
public:
    static constexpr const char* caption = "FormConsole";
    static constexpr const char* presetCommand = "rVB030";

    // The port stays open and belongs to the main window's container; the settings
    // hold the master code.
    TFormConsole(ClSerialPort& serialPort, INIFile& settings);
    TFormConsole(const TFormConsole&) = delete;
    TFormConsole& operator=(const TFormConsole&) = delete;

    // The handlers catch no failures: the binding reports them and the console goes on.
    // "Send": the list's text as it stands; the reply comes in through Timer1Timer.
    void Button1Click();
    // Reads what waits on the port; the port's echo is where the operator sees it.
    void Timer1Timer();
    // "Reset (vc8f3)".
    void Button3Click();
    // "Button2".
    void Button2Click();
    // "MasterCode": each of its four lines reaches Memo1 as soon as it is read.
    void Button4Click();

    TimerState Timer1{100};
    EditableComboBoxState ComboBox1{{presetCommand}, presetCommand};
    MemoState Memo1;

    ClSerialPort& serialPort;

private:
    INIFile& settings;
    ServiceConsole console;
};
