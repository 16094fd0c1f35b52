// Helpers shared by the service command tests.
#pragma once

#include "SimDir.h"

#include <string>
#include <vector>

namespace service_test {

// The command lines the host sent to a port, without their line ends.
inline std::vector<std::string> sentLines(const quelt_test::SimDir& dir, int port = 0)
{
    std::vector<std::string> lines;
    const std::string bytes = dir.written(port);
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

// Records the pauses asked for instead of sleeping them.
struct RecordedSleeps {
    static std::vector<uint32_t>& pauses()
    {
        static std::vector<uint32_t> list;
        return list;
    }
    static void record(uint32_t ms) { pauses().push_back(ms); }
};

} // namespace service_test
