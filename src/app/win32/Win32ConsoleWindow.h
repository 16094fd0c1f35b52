// TFormConsole on Win32: the service console's controls from its table, its timer
// while it is shown, and the handlers' failures reported without closing it.
#pragma once

#include "DFormConsole.h"
#include "Dialogs.h"
#include "Win32Controls.h"

#include <windows.h>

#include <functional>

class Win32ConsoleWindow {
public:
    // Created hidden. reports shows what escapes a handler; owner is the main window.
    Win32ConsoleWindow(TFormConsole& logic, Dialogs& reports, HWND owner);
    ~Win32ConsoleWindow();
    Win32ConsoleWindow(const Win32ConsoleWindow&) = delete;
    Win32ConsoleWindow& operator=(const Win32ConsoleWindow&) = delete;

    HWND handle() const { return window.handle(); }
    HWND control(const char* name) const { return window.control(name); }
    bool closed() const { return window.closed(); }

    // Shows the console where it was designed to be and starts Timer1.
    void show();
    // Shows it with its owner disabled and returns once the operator has closed it.
    void showModal();

    void runHandler(const std::function<void(TFormConsole&)>& handler);
    void showState();

private:
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void command(const ControlLayout& control, WORD code, HWND sender);
    void giveOwnerBack();

    TFormConsole& logic;
    Dialogs& reports;
    HWND owner;
    bool ownerDisabled = false; // by showModal, until the console closes
    Win32Form window;
};
