// A directory of its own for each test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "../support/TempFolder.h"

class TempDir {
public:
    TempDir() : root(quelt_test::makeTemporaryFolder("quelt-test-")) {}
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool valid() const { return !root.empty(); }
    std::string path(const std::string& name) const { return root + "/" + name; }
    const std::string& dir() const { return root; }

private:
    std::string root;
};

// Whole files as bytes, with no line-end translation either way.
inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool fileExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Sends standard output into a file while it lives, so that what the program writes there
// can be read back. Meant for a death test's child process, where nothing else writes.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        saved = dup(1);
        file = std::fopen(dir.path("stdout").c_str(), "w");
        if (file)
            dup2(fileno(file), 1);
    }
    ~StdoutCapture()
    {
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, 1);
            close(saved);
        }
        if (file)
            std::fclose(file);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string captured()
    {
        std::fflush(stdout);
        return readWholeFile(dir.path("stdout"));
    }

private:
    TempDir dir;
    int saved = -1;
    std::FILE* file = nullptr;
};
