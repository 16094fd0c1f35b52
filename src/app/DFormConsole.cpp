/*
 * Each console button or timer tick is forwarded to the ServiceConsole built on the shared port.
 * The master code comes from the settings, and each line it returns is appended to Memo1.
 */
#include "DFormConsole.h"

TFormConsole::TFormConsole(ClSerialPort& serialPort, INIFile& settings)
    : serialPort(serialPort), settings(settings), console(serialPort)
{
}

void TFormConsole::Button1Click()
{
    console.send(ComboBox1.text);
}

void TFormConsole::Timer1Timer()
{
    console.drain();
}

void TFormConsole::Button3Click()
{
    console.reset();
}

void TFormConsole::Button2Click()
{
    console.writeButton2Register();
}

void TFormConsole::Button4Click()
{
    console.masterCode(ServiceMasterCode::fromSettings(settings),
                       [this](const String::String& line) { Memo1.lines.push_back(line); });
}
