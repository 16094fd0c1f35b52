#include "SoakProcess.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>

namespace {

long openHandles()
{
    DWORD handles = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &handles))
        return -1;
    if (handles > 0)
        return static_cast<long>(handles);
    // Wine answers 0, which no process that runs can have: the handle values are asked one by one.
    long open = 0;
    for (uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++open;
    }
    return open;
}

long threadCount()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    // The snapshot lists every thread of the system.
    const DWORD self = GetCurrentProcessId();
    long threads = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self)
            ++threads;
    CloseHandle(snapshot);
    return threads;
}

long workingSetKiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

} // namespace

void holdMemoryInOneArena()
{
    // The process heap is one for all threads already.
}

ProcessFigures processFigures()
{
    return {openHandles(), threadCount(), workingSetKiB()};
}
