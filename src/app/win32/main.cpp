#include "Win32Controls.h"
#include "Win32MainWindow.h"

#include <windows.h>

#include <commctrl.h>

#include <exception>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    const INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // What escapes the window is shown the way Windows programs report it; the
    // program still ends normally.
    String::String failure;
    try {
        Win32MainWindow window;
        window.show(showCommand);
        runMessageLoop(window.handle(), [&window] { return window.closed(); });
        return 0;
    } catch (const std::exception& thrown) {
        failure = thrown.what();
    } catch (...) {
    }
    MessageBoxA(nullptr, failure.c_str(), applicationName().c_str(), MB_OK | MB_ICONERROR);
    return 0;
}
