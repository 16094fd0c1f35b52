#include "PlatformCommon.h"

namespace platform {

std::atomic<DebugConsoleOpener> consoleOpener{nullptr};
std::atomic<bool> consoleOpen{false};

namespace {
std::atomic<SleepHook> sleepHook{nullptr};
} // namespace

void sleepMs(uint32_t ms)
{
    if (SleepHook hook = sleepHook.load())
        hook(ms);
    else
        systemSleep(ms);
}

SleepHook setSleepHook(SleepHook hook)
{
    return sleepHook.exchange(hook);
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
