// What both platform files share, for them and for no code above the platform layer.
#pragma once

#include "Platform.h"

#include <atomic>
#include <cstdint>

namespace platform {

extern std::atomic<DebugConsoleOpener> consoleOpener;
// Set by openDebugConsole, in each system's file.
extern std::atomic<bool> consoleOpen;

// The hook sleepMs goes through, null for the system's sleep: the one seam the test
// support reaches, to shorten long pauses.
using SleepHook = void (*)(uint32_t ms);
extern std::atomic<SleepHook> sleepHook;

// Sleeps the calling thread, as the system does it.
void systemSleep(uint32_t ms);

} // namespace platform
