// The simulator's settings parser: any file gives a configuration (bad values are
// reported, never fatal), with a sane number of ports.
#include "FuzzFile.h"
#include "SimConfig.h"

#include <iostream>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = scratchPath("clsersim.ini");
    static std::ostringstream warnings;
    // The parser's complaints are expected; keep them off the fuzzer's output.
    std::cerr.rdbuf(warnings.rdbuf());
    writeScratch(path, data, size);
    const clsersim::LibraryConfig config = clsersim::loadConfig(path);
    warnings.str("");
    if (config.ports.size() > 1024)
        __builtin_trap();
    return 0;
}
