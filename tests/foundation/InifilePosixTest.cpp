// A save cut short by the system, which only POSIX lets a test arrange (a file size limit).
#include "Inifile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>

TEST(INIFilePosixTest, SaveThatFailsPartWayKeepsTheOldFileWhole)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string settingsPath = dir.path("LorvexQueltFirmwareUpgrade.ini");
    const std::string old = "[Recent]\nLastFileOpen=C:\\fw\\old.bin\nLastPort=1\n\n\n";
    writeWholeFile(settingsPath, old);
    INIFile file(settingsPath.c_str());
    file.load();
    file.getOrAddSection("Recent")->setValue("LastFileOpen", std::string(20000, 'n').c_str());

    // Let no file grow beyond 4 KiB while saving: the write stops part-way with an error.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    file.save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readWholeFile(settingsPath), old);
    EXPECT_FALSE(fileExists(settingsPath + ".tmp"));
}
