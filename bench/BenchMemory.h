// What the benchmarks measure of memory.
#pragma once

#include <fstream>
#include <string>

// One number of this process's status from the kernel (VmRSS:, Threads:…), -1 when absent.
inline long processStatusField(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// Peak resident memory of this process in KiB, from the kernel's process status.
inline long peakRssKiB()
{
    return processStatusField("VmHWM:");
}

// Sets the peak to what is resident now, so that what follows is measured alone.
inline bool resetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    return static_cast<bool>(clear << "5" << std::flush);
}

// Resident memory of this process now, in KiB.
inline long rssKiB()
{
    return processStatusField("VmRSS:");
}
