// TForm1 on Win32: builds the window and its controls from the control table, hands
// their events to the window logic and shows the control state the logic leaves.
#pragma once

#include "DFormMain.h"
#include "Win32Controls.h"

#include <windows.h>

#include <functional>
#include <memory>

class Win32Dialogs;

class Win32MainWindow {
public:
    // The identifiers of the window's timers, as WM_TIMER names them: the ticks of the
    // handler table in its order.
    static constexpr UINT_PTR timer1Id = 1;
    static constexpr UINT_PTR timerStartupId = 2;

    // Created hidden. Without dialogs of the caller's, real message boxes and file
    // dialogs are shown.
    explicit Win32MainWindow(Dialogs* dialogs = nullptr);
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    TForm1& form() { return *logic; }
    HWND handle() const { return window.handle(); }
    HWND control(const char* name) const { return window.control(name); }
    // True once the window has closed (FormDestroy has run).
    bool closed() const { return window.closed(); }

    // Shows the window, centred on the screen, and starts its timers.
    void show(int showCommand = SW_SHOWNORMAL);

    // Runs one handler and shows the state it left; what escapes a handler is
    // reported in a message box and the program goes on.
    void runHandler(const std::function<void(TForm1&)>& handler);
    // Copies the logic's control state into the controls.
    void showState();
    // The fill colour Shape1 is drawn in.
    COLORREF statusColour() const { return shownColour; }

private:
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void command(const ControlLayout& control, WORD code, HWND sender);
    void close();
    // A brush of the status colour, made again when that changes.
    HBRUSH statusBrush();
    static LRESULT CALLBACK paintStatusText(HWND label, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self);

    Win32Form window;
    std::unique_ptr<Win32Dialogs> ownDialogs;
    Dialogs* dialogs = nullptr;
    std::unique_ptr<TForm1> logic;
    COLORREF shownColour;
    HBRUSH brush = nullptr;
    COLORREF brushColour = 0;
};
