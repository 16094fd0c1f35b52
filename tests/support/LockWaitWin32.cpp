#include "LockWait.h"

#include <windows.h>

namespace quelt_test {

long currentThreadNumber()
{
    return static_cast<long>(GetCurrentThreadId());
}

bool waitsOnLock(long, unsigned boundMs)
{
    Sleep(boundMs);
    return true;
}

} // namespace quelt_test
