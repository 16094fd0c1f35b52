// The Win32 windows against the camera simulator library, found through the real
// Camera Link discovery (the registry value), in a directory of their own that also
// holds the settings file. The windows stay hidden; clicks are the controls' own
// messages.
#pragma once

#include "Win32ConsoleWindow.h"
#include "Win32MainWindow.h"
#include "WindowTestSupport.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class Win32WindowTest : public WindowTestFolder {
protected:
    static constexpr const char* cameraLinkKey = "SOFTWARE\\cameralink";

    void SetUp() override
    {
        WindowTestFolder::SetUp();
        setCameraLinkPath(sim.path());
    }

    void TearDown() override
    {
        console.reset();
        consoleLogic.reset();
        consolePorts.reset();
        window.reset();
        WindowTestFolder::TearDown();
    }

    // The directory the program takes the Camera Link libraries from.
    static void setCameraLinkPath(const std::string& directory)
    {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, cameraLinkKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(key, "CLSERIALPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                       static_cast<DWORD>(directory.size() + 1));
        RegCloseKey(key);
    }

    Win32MainWindow& openWindow()
    {
        window = std::make_unique<Win32MainWindow>(&dialogs);
        return *window;
    }

    // The window after its start-up timer has fired, as Windows delivers it.
    Win32MainWindow& startWindow()
    {
        openWindow();
        SendMessageA(window->handle(), WM_TIMER, Win32MainWindow::timerStartupId, 0);
        return *window;
    }

    // The service console on the simulator's only port, hidden, owned by the main window.
    void openConsoleWindow()
    {
        installCamera("");
        consolePorts = std::make_unique<ClSerialContainer>(sim.path().c_str());
        ASSERT_EQ(consolePorts->ports.count, 1);
        consoleSettings = std::make_unique<INIFile>(settingsFile);
        consoleLogic = std::make_unique<TFormConsole>(*consolePorts->ports.items[0], *consoleSettings);
        openWindow();
        console = std::make_unique<Win32ConsoleWindow>(*consoleLogic, dialogs, window->handle());
    }

    HWND control(const char* name)
    {
        const HWND found = window->control(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::string text(const char* name) { return windowText(control(name)).c_str(); }

    // Types the whole text into a field, as the operator would.
    void type(const char* name, const std::string& text)
    {
        SendMessageA(control(name), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // Picks an item of a drop-down list, as the operator would.
    void choose(HWND list, int index)
    {
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }

    static void click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }
    void click(const char* name) { click(control(name)); }

    // Delivers the thread's messages (timers among them) until done holds; false when
    // it still does not after the time given.
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        return true;
    }

    std::unique_ptr<Win32MainWindow> window;
    std::unique_ptr<ClSerialContainer> consolePorts;
    std::unique_ptr<INIFile> consoleSettings;
    std::unique_ptr<TFormConsole> consoleLogic;
    std::unique_ptr<Win32ConsoleWindow> console;
};
