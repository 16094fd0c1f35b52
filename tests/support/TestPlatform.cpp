/*
 * Swaps in the hook that sleepMs goes through and hands back the hook it replaces.
 */
#include "TestPlatform.h"

namespace platform {

SleepHook setSleepHook(SleepHook hook)
{
    return sleepHook.exchange(hook);
}

} // namespace platform
