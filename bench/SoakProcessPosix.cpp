#include "SoakProcess.h"

#include "BenchMemory.h"

#include <malloc.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

long openDescriptors()
{
    std::error_code failed;
    long count = 0;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", failed), end; !failed && entry != end;
         entry.increment(failed))
        ++count;
    // The listing holds one of its own while it runs.
    return failed ? -1 : count - 1;
}

} // namespace

void holdMemoryInOneArena()
{
    // Each worker thread would get an arena of its own that keeps what was freed in it
    // for later: the resident figure would follow the largest image so far, not what is held.
    mallopt(M_ARENA_MAX, 1);
}

ProcessFigures processFigures()
{
    // Free heap pages go back to the system first, so that what stays resident is what
    // is held, not what the allocator keeps for later.
    malloc_trim(0);
    return {openDescriptors(), processStatusField("Threads:"), rssKiB()};
}
