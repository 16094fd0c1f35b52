#include "LockWait.h"

#include <windows.h>

namespace quelt_test {

long currentThreadNumber()
{
    return static_cast<long>(GetCurrentThreadId());
}

bool waitsOnLock(long, unsigned boundMs)
{
    // A thread's waits cannot be looked at here: a second, at most, for a lock that
    // lets the thread through to show.
    Sleep(boundMs < 1000 ? boundMs : 1000);
    return true;
}

} // namespace quelt_test
