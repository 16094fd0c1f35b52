// The dialog seam on Win32: message boxes, the common file-open dialog and the
// service console shown modally, all owned by the main window.
#pragma once

#include "Dialogs.h"

#include <windows.h>

#include <functional>
#include <string>

class Win32Dialogs : public Dialogs {
public:
    // beforeShowing lets the window show its latest state behind a modal dialog.
    Win32Dialogs(HWND owner, std::function<void()> beforeShowing);
    ~Win32Dialogs() override;
    Win32Dialogs(const Win32Dialogs&) = delete;
    Win32Dialogs& operator=(const Win32Dialogs&) = delete;

    void message(const String::String& text, const String::String& title, DialogIcon icon) override;
    String::String openFile(const String::String& filter, const String::String& defaultExtension,
                            const String::String& currentFile) override;
    void showConsole(TFormConsole& console) override;
    void waitPainting(uint32_t ms, const std::function<bool()>& finished) override;
    void wakeWaiting() override;

    // "description|pattern|..." as the common dialog takes it: pairs ended by NUL, and
    // one NUL more at the end.
    static std::string toolkitFilter(const String::String& filter);
    // "*.bin" as the common dialog takes it: "bin".
    static std::string toolkitExtension(const String::String& defaultExtension);
    // The folder part of a file name ("" when it has none).
    static std::string folderOf(const String::String& file);
    // The name without its folder.
    static std::string nameOf(const String::String& file);

private:
    // The window a dialog belongs to: the main window, or the service console while it is open.
    HWND dialogOwner() const;

    HWND owner;
    std::function<void()> beforeShowing;
    // Set by wakeWaiting; resets itself as a wait returns from it.
    HANDLE woken;
};
