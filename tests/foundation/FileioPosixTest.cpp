// A write cut short by the system, which only POSIX lets a test arrange (a file size limit).
#include "Fileio.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

TEST(FileIOPosixTest, CloseReportsDataThatCouldNotBeStored)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    // No file may grow beyond 16 bytes while this one is written: the rest has nowhere to go.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FileIO file(dir.path("full.ini").c_str(), FileIO::Write);
    file.write("settings that have nowhere to go");
    const bool closed = file.close();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(closed);
    try {
        FileIO device("/dev/full", FileIO::Write);
        ADD_FAILURE() << "a device is no file of ours";
    } catch (int code) {
        EXPECT_EQ(code, 0);
    }
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.write("after close"));
    EXPECT_EQ(file.readLine().length(), 0);
    EXPECT_EQ(file.getSize(), -1);
}
