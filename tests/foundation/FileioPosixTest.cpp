// A write cut short by the system, which only POSIX lets a test arrange (a file size limit).
#include "Fileio.h"

#include "FileSizeLimit.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(FileIOPosixTest, CloseReportsDataThatCouldNotBeStored)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    // No file may grow beyond 16 bytes while this one is written: the rest has nowhere to go.
    FileIO file(dir.path("full.ini").c_str(), FileIO::Write);
    bool closed = true;
    {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active);
        file.write("settings that have nowhere to go");
        closed = file.close();
    }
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
