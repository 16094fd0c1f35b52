/*
 * Runs a handler, then showState in every case, and after a failure shows one error box. Its text
 * is the exception's what(); failing that, the text LogErrorNote holds; failing that, "failed with
 * code N" for a thrown int, or "failed".
 */
#include "HandlerReport.h"

#include "Logging.h"

#include <exception>

void runReportingFailure(Dialogs& dialogs, const String::String& applicationName, const std::function<void()>& handler,
                         const std::function<void()>& showState)
{
    // The camera layers throw bare codes and log what failed just before: that is the text.
    const LogErrorNote logged;
    bool failed = true;
    String::String failure;
    String::String codeText = "failed";
    try {
        handler();
        failed = false;
    } catch (const std::exception& thrown) {
        failure = thrown.what();
    } catch (int code) {
        codeText = String::Printf("failed with code %d", code);
    } catch (...) {
    }
    showState();
    if (!failed)
        return;
    if (failure.length() == 0)
        failure = logged.text().length() > 0 ? logged.text() : codeText;
    dialogs.message(failure, applicationName, DialogIcon::Error);
}
