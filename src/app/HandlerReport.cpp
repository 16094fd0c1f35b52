#include "HandlerReport.h"

#include <exception>

void runReportingFailure(Dialogs& dialogs, const String::String& applicationName,
                         const std::function<void()>& handler, const std::function<void()>& showState)
{
    // The toolkit's default error report: the failure's text, empty for a thrown code.
    bool failed = true;
    String::String failure;
    try {
        handler();
        failed = false;
    } catch (const std::exception& thrown) {
        failure = thrown.what();
    } catch (...) {
    }
    showState();
    if (failed)
        dialogs.message(failure, applicationName, DialogIcon::Error);
}
