// The window's message boxes, file-open dialogs and the modal service console: one
// small seam, so that the window logic runs without a display and tests can stand in
// for the operator.
#pragma once

#include "Stringcls.h"

#include <cstdint>
#include <functional>

class TFormConsole;

enum class DialogIcon { Error, Information };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box with an OK button, owned by the main window.
    virtual void message(const String::String& text, const String::String& title, DialogIcon icon) = 0;
    // The full name of the file the operator chose, or an empty text when cancelled.
    // The filter is "description|pattern" pairs separated by "|"; defaultExtension is "*.ext".
    // The dialog starts in the folder of currentFile (when it names one), with the file chosen.
    virtual String::String openFile(const String::String& filter, const String::String& defaultExtension,
                                    const String::String& currentFile) = 0;
    // Shows the service console modally and returns once the operator has closed it.
    virtual void showConsole(TFormConsole& console) = 0;
    // Waits on the window thread for at most ms while the windows keep painting: paint,
    // timer and posted events are handled, the operator's input waits until after.
    // Ends earlier once finished (when given) holds; it is asked again at each wakeWaiting().
    virtual void waitPainting(uint32_t ms, const std::function<bool()>& finished) = 0;
    // Safe from any thread: lets a waitPainting ask its finished again.
    virtual void wakeWaiting() = 0;
};
