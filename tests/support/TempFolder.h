// A new, empty folder under the system's temporary folder, made with std::filesystem
// so that it works the same on every platform.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace quelt_test {

// "" when no folder could be made.
inline std::string makeTemporaryFolder(const std::string& prefix)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        return "";
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::mt19937_64 random(seed());
    // A name taken by another process makes create_directory answer false: try another.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 8; ++i)
            name += digits[random() % (sizeof digits - 1)];
        if (std::filesystem::create_directory(base / name, error))
            return (base / name).string();
        if (error)
            return "";
    }
    return "";
}

} // namespace quelt_test
