// What the error box of a failed handler says, whatever the handler threw.
#include "HandlerReport.h"
#include "Logging.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Logs at Error level on the calling thread, under this file and the test's tag, so that an error
// can sit in the log outside any handler's run.
void logError(const char* text)
{
    appLog.log(LogLevel::Error, __FILE__, "HandlerReportTest", "%s", text);
}

// One entry a handler logs before it throws; text points at a string literal from the case table,
// so it stays valid for the whole test.
struct Logged {
    LogLevel level;
    const char* text;
};

// One failure: what the handler logs and on which thread, what it then throws, and the exact text
// its box must show.
struct FailureCase {
    const char* name;
    std::vector<Logged> logged; // by the handler before it throws
    // When true, the entries are logged from a joined std::thread, so they are in the log before
    // the throw but not on the handler's thread.
    bool loggedOnAnotherThread;
    std::function<void()> thrower;
    const char* boxText;
};

TEST(HandlerReport, EveryFailureShowsABoxThatSaysWhatFailedUnderTheWholeName)
{
    // The same text is logged and expected in the box, so the first case checks that a thrown code
    // is reported by the error logged just before it.
    const char* const noSuchRegister = "readReg(b030) failed: Error: no such register";
    // As the cases expect: non-empty exception text beats the log; a code or an empty exception
    // text takes the newest Error or Critical entry; a code with none gives "failed with code N";
    // any other thrown type gives "failed".
    const FailureCase cases[] = {
        {"a code after its logged error", {{LogLevel::Error, noSuchRegister}}, false, [] { throw -6; }, noSuchRegister},
        {"the newest of two errors",
         {{LogLevel::Error, "first"}, {LogLevel::Critical, "second"}},
         false,
         [] { throw -6; },
         "second"},
        {"a code with nothing logged", {}, false, [] { throw -3; }, "failed with code -3"},
        {"a code after a warning only",
         {{LogLevel::Warn, "only a warning"}},
         false,
         [] { throw -4; },
         "failed with code -4"},
        {"an exception's own text before the log",
         {{LogLevel::Error, "logged"}},
         false,
         [] { throw std::runtime_error("bad file"); },
         "bad file"},
        {"an exception without text after an error",
         {{LogLevel::Error, "what failed"}},
         false,
         [] { throw std::runtime_error(""); },
         "what failed"},
        {"an unknown object", {}, false, [] { throw 'x'; }, "failed"},
        {"an error logged on another thread is not this handler's",
         {{LogLevel::Error, "elsewhere"}},
         true,
         [] { throw -6; },
         "failed with code -6"},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        RecordingDialogs dialogs;
        int statesShown = 0;
        const auto handler = [&failure] {
            const auto logAll = [&failure] {
                for (const Logged& entry : failure.logged)
                    appLog.log(entry.level, __FILE__, "HandlerReportTest", "%s", entry.text);
            };
            // Joining before the throw means timing cannot hide the other thread's entry, so
            // "failed with code -6" shows that the report filters entries by thread.
            if (failure.loggedOnAnotherThread)
                std::thread(logAll).join();
            else
                logAll();
            failure.thrower();
        };
        // The last argument shows the failed state; it is counted to prove it runs exactly once
        // and, by the check inside it, before any box.
        runReportingFailure(dialogs, "LorvexQueltFirmwareUpgrade", handler, [&] {
            ++statesShown;
            EXPECT_TRUE(dialogs.shown.empty()); // the state shows before the box
        });
        EXPECT_EQ(statesShown, 1);
        // ASSERT rather than EXPECT, so the [0] reads below never index an empty vector.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, failure.boxText);
        EXPECT_EQ(dialogs.shown[0].title, "LorvexQueltFirmwareUpgrade");
        EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
    }
}

TEST(HandlerReport, AnErrorLoggedBeforeTheHandlerIsNotItsFailureAndOneItRecoveredFromShowsNoBox)
{
    RecordingDialogs dialogs;
    // Logged before either handler runs, so the first handler's box must not take it and falls
    // back to the code.
    logError("before the handler");
    runReportingFailure(
        dialogs, "name", [] { throw -6; }, [] {});
    // This handler logs an error but returns normally, so it shows no box; one box in all comes
    // from the first call only.
    runReportingFailure(
        dialogs, "name", [] { logError("recovered"); }, [] {});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "failed with code -6");
}

} // namespace
