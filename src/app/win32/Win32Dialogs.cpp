#include "Win32Dialogs.h"

#include "Win32ConsoleWindow.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace {

// The hook that waits for the next message box of this thread (a handle: no destructor).
thread_local HHOOK boxHook = nullptr;

// Windows sizes a message box to its text and buttons and cuts a longer title short.
// The box is made as wide as its title with the close button beside it, its contents
// moved along so that they stay centred.
void widenToTitle(HWND box)
{
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return;
    char title[256] = {};
    const int length = GetWindowTextA(box, title, sizeof title);
    const HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    const HDC context = GetDC(box);
    const HGDIOBJ formerFont = SelectObject(context, font);
    SIZE extent = {};
    GetTextExtentPoint32A(context, title, length, &extent);
    SelectObject(context, formerFont);
    ReleaseDC(box, context);
    DeleteObject(font);
    RECT outer = {};
    RECT inner = {};
    GetWindowRect(box, &outer);
    GetClientRect(box, &inner);
    const int frame = (outer.right - outer.left) - (inner.right - inner.left);
    const int margin = GetSystemMetrics(SM_CXSIZE);
    const int needed = extent.cx + metrics.iCaptionWidth + frame + margin;
    const int grow = needed - (outer.right - outer.left);
    if (grow <= 0)
        return;
    SetWindowPos(box, nullptr, outer.left - grow / 2, outer.top, needed, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place = {};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(child, nullptr, place.left + grow / 2, place.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Once the box has laid itself out (its WM_INITDIALOG has returned).
LRESULT CALLBACK widenBoxWhenLaidOut(int code, WPARAM wParam, LPARAM lParam)
{
    const HHOOK hook = boxHook;
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && hook && call->message == WM_INITDIALOG) {
        boxHook = nullptr;
        UnhookWindowsHookEx(hook);
        widenToTitle(call->hwnd);
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

} // namespace

Win32Dialogs::Win32Dialogs(HWND owner, std::function<void()> beforeShowing)
    : owner(owner), beforeShowing(std::move(beforeShowing)), woken(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

Win32Dialogs::~Win32Dialogs()
{
    if (woken)
        CloseHandle(woken);
}

HWND Win32Dialogs::dialogOwner() const
{
    return owner ? GetLastActivePopup(owner) : nullptr;
}

void Win32Dialogs::message(const String::String& text, const String::String& title, DialogIcon icon)
{
    beforeShowing();
    boxHook = SetWindowsHookExA(WH_CALLWNDPROCRET, &widenBoxWhenLaidOut, nullptr, GetCurrentThreadId());
    MessageBoxA(dialogOwner(), text.c_str(), title.c_str(),
                MB_OK | (icon == DialogIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION));
    if (boxHook) {
        UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
    }
}

String::String Win32Dialogs::openFile(const String::String& filter, const String::String& defaultExtension,
                                      const String::String& currentFile)
{
    beforeShowing();
    const std::string filters = toolkitFilter(filter);
    const std::string extension = toolkitExtension(defaultExtension);
    // In the current file's folder, with that file chosen; otherwise where Windows last was.
    const std::string start = folderOf(currentFile);
    std::vector<char> chosen(32768, '\0');
    const std::string name = nameOf(currentFile);
    name.copy(chosen.data(), std::min(name.size(), chosen.size() - 1));
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = dialogOwner();
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = static_cast<DWORD>(chosen.size());
    dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // The settings and the log live in the working directory: browsing must not move it.
    // Like the designed dialog, a name that does not exist (yet) may be chosen.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameA(&dialog))
        return String::String();
    return chosen.data();
}

void Win32Dialogs::showConsole(TFormConsole& console)
{
    beforeShowing();
    Win32ConsoleWindow window(console, *this, owner);
    window.showModal();
}

void Win32Dialogs::waitPainting(uint32_t ms, const std::function<bool()>& finished)
{
    beforeShowing();
    const DWORD start = GetTickCount();
    for (;;) {
        // Paint and timers only: the operator's input stays queued until the command has ended.
        MSG message;
        while (PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE) ||
               PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
            DispatchMessageA(&message);
        if (finished && finished())
            return;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return;
        // Messages sent from other threads are handled inside the wait itself.
        MsgWaitForMultipleObjects(woken ? 1 : 0, &woken, FALSE, ms - elapsed, QS_PAINT | QS_TIMER | QS_SENDMESSAGE);
    }
}

void Win32Dialogs::wakeWaiting()
{
    if (woken)
        SetEvent(woken);
}

std::string Win32Dialogs::toolkitFilter(const String::String& filter)
{
    std::string filters = filter.c_str();
    for (char& character : filters)
        if (character == '|')
            character = '\0';
    filters.push_back('\0');
    filters.push_back('\0');
    return filters;
}

std::string Win32Dialogs::toolkitExtension(const String::String& defaultExtension)
{
    std::string extension = defaultExtension.c_str();
    const size_t dot = extension.rfind('.');
    return dot == std::string::npos ? extension : extension.substr(dot + 1);
}

std::string Win32Dialogs::nameOf(const String::String& file)
{
    const std::string path = file.c_str();
    return path.substr(path.find_last_of("\\/") + 1);
}

std::string Win32Dialogs::folderOf(const String::String& file)
{
    const std::string path = file.c_str();
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos)
        return std::string();
    std::string folder = path.substr(0, separator);
    // "C:" alone would be the drive's current folder, not its root.
    if (folder.empty() || folder.back() == ':')
        folder += path[separator];
    return folder;
}
