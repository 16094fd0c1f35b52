/*
 * Holds the process-wide state that both platform files share: the installed debug console opener,
 * the flag saying a console is open, and the test sleep hook. It also holds the small functions
 * that read or store that state atomically.
 */
#include "PlatformCommon.h"

namespace platform {

std::atomic<DebugConsoleOpener> consoleOpener{nullptr};
std::atomic<bool> consoleOpen{false};
std::atomic<SleepHook> sleepHook{nullptr};

void sleepMs(uint32_t ms)
{
    if (SleepHook hook = sleepHook.load())
        hook(ms);
    else
        systemSleep(ms);
}

void setDebugConsoleOpener(DebugConsoleOpener opener)
{
    consoleOpener.store(opener);
}

bool debugConsoleOpen()
{
    return consoleOpen.load();
}

void closeDebugConsole()
{
    consoleOpen.store(false);
}

} // namespace platform
