// A scratch file for targets whose parser reads from a file: one per process,
// in the working directory the fuzzer was started in.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string scratchPath(const char* stem)
{
    return std::string(stem) + "." + std::to_string(getpid()) + ".fuzz";
}

inline void writeScratch(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        __builtin_trap();
    std::fclose(file);
}
