#include "LockWait.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quelt_test {

long currentThreadNumber()
{
    return static_cast<long>(syscall(SYS_gettid));
}

bool waitsOnLock(long threadNumber, unsigned boundMs)
{
    // Linux shows a thread's system call and state: asleep in a futex wait is waiting on a lock.
    const std::string task = "/proc/self/task/" + std::to_string(threadNumber);
    for (unsigned looked = 0; looked < boundMs; ++looked) {
        std::ifstream call(task + "/syscall");
        long number = -1;
        std::ifstream stat(task + "/stat");
        std::string facts;
        std::getline(stat, facts);
        const size_t nameEnd = facts.rfind(')');
        if (call >> number && number == SYS_futex && nameEnd != std::string::npos && nameEnd + 2 < facts.size() &&
            facts[nameEnd + 2] == 'S')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace quelt_test
