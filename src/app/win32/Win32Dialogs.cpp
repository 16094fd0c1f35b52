#include "Win32Dialogs.h"

#include "Win32ConsoleWindow.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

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
    MessageBoxA(dialogOwner(), text.c_str(), title.c_str(),
                MB_OK | (icon == DialogIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION));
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
