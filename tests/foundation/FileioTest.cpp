/*
 * Exercises FileIO against real files in a fresh temporary folder: failed opens, the modes it
 * accepts, line reads, and raw reads with getSize and tell. Two helpers turn the class's habits
 * into plain values. constructionFailure maps a thrown int to its code. readAllLines collects
 * readLine results until the first empty one, which these tests treat as end of file. The
 * fixture's SetUp stops each test before any file work if its TempDir could not be made.
 */
#include "Fileio.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The code a FileIO constructor threw, or 1 when it threw nothing.
int constructionFailure(const std::string& path, int mode)
{
    // Only an int is caught, so any other exception type escapes and fails the test instead of
    // being reported as a code.
    try {
        FileIO file(path.c_str(), mode);
    } catch (int code) {
        return code;
    }
    // 1 stands for success because every failure these tests expect is reported as 0, so the two
    // cannot be confused.
    return 1;
}

std::vector<std::string> readAllLines(FileIO& file)
{
    std::vector<std::string> lines;
    // The guard caps the loop at 10000 lines, so a reader that never reports the end fails on
    // content instead of hanging the test.
    for (int guard = 0; guard < 10000; ++guard) {
        const String::String line = file.readLine();
        // Since readLine keeps line ends, a blank line in the file reads as "\n" and does not stop
        // the loop early.
        if (line.length() == 0)
            break;
        lines.emplace_back(line.c_str());
    }
    return lines;
}

class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    TempDir dir;
};

} // namespace

TEST_F(FileIOTest, ThrowsZeroWhenTheFileCannotBeOpened)
{
    EXPECT_EQ(constructionFailure(dir.path("missing.bin"), FileIO::Read), 0);
    // Opening a directory for reading fails in the constructor, not on the first read.
    EXPECT_EQ(constructionFailure(dir.dir(), FileIO::Read), 0) << "a directory is no file";
    // Write and Append do not create missing parent folders, so both fail to open here.
    EXPECT_EQ(constructionFailure(dir.path("no/such/folder/out.txt"), FileIO::Write), 0);
    EXPECT_EQ(constructionFailure(dir.path("no/such/folder/out.txt"), FileIO::Append), 0);
    EXPECT_EQ(constructionFailure(dir.dir(), FileIO::Write), 0);
    // The failed Read open must not leave an empty file behind.
    EXPECT_FALSE(fileExists(dir.path("missing.bin")));
}

TEST_F(FileIOTest, AModeOtherThanZeroOneOrThreeThrowsZero)
{
    // The file exists, so an unknown mode is the only reason the open can fail.
    writeWholeFile(dir.path("present.txt"), "x");
    for (int mode : {2, 4, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(constructionFailure(dir.path("present.txt"), mode), 0);
    }
    // An unknown mode must not truncate or otherwise change an existing file.
    EXPECT_EQ(readWholeFile(dir.path("present.txt")), "x");
}

TEST_F(FileIOTest, WriteCreatesOrTruncatesAndKeepsBytesExact)
{
    const std::string path = dir.path("out.txt");
    // The old content is longer than the new, so leftover bytes would show if Write did not
    // truncate.
    writeWholeFile(path, "old content that is longer");
    {
        FileIO file(path.c_str(), FileIO::Write);
        // Bytes go out unchanged: CRLF is not translated, an empty write still succeeds, and
        // non-ASCII bytes pass through as they are.
        EXPECT_TRUE(file.write("a\r\nb\n"));
        EXPECT_TRUE(file.write(""));
        EXPECT_TRUE(file.write("\xFF\x80"));
        EXPECT_TRUE(file.close());
    }
    EXPECT_EQ(readWholeFile(path), "a\r\nb\n\xFF\x80");
}

TEST_F(FileIOTest, AppendAddsToTheEnd)
{
    const std::string path = dir.path("log.txt");
    {
        // Each FileIO ends with its scope, and the second Append open must find the first write
        // already on disk.
        FileIO file(path.c_str(), FileIO::Append);
        EXPECT_TRUE(file.write("first\r\n"));
    }
    {
        FileIO file(path.c_str(), FileIO::Append);
        EXPECT_TRUE(file.write("second\r\n"));
    }
    EXPECT_EQ(readWholeFile(path), "first\r\nsecond\r\n");
}

TEST_F(FileIOTest, ReadLineKeepsLineEndsAndGivesEmptyTextAtTheEnd)
{
    const std::string path = dir.path("lines.txt");
    // A CRLF end, an LF end, an empty line and a last line without an end cover every way a line
    // can finish.
    writeWholeFile(path, "[Recent]\r\nLastPort=2\n\nlast");
    FileIO file(path.c_str(), FileIO::Read);
    const std::vector<std::string> expected = {"[Recent]\r\n", "LastPort=2\n", "\n", "last"};
    EXPECT_EQ(readAllLines(file), expected);
    EXPECT_EQ(file.readLine().length(), 0);
}

TEST_F(FileIOTest, ALongLineArrivesInPiecesOf1023Bytes)
{
    const std::string path = dir.path("long.txt");
    // The 2500 v's plus the line feed arrive as 1023 + 1023 + 454 bytes, with the "\n" on the last
    // piece, since 1023 + 1023 + 454 = 2500.
    const std::string line = std::string(2500, 'v') + "\n";
    writeWholeFile(path, line + "next\n");
    FileIO file(path.c_str(), FileIO::Read);
    const std::vector<std::string> lines = readAllLines(file);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(1023, 'v'));
    EXPECT_EQ(lines[1], std::string(1023, 'v'));
    EXPECT_EQ(lines[2], std::string(454, 'v') + "\n");
    EXPECT_EQ(lines[3], "next\n");
}

TEST_F(FileIOTest, ReadWholeLineTakesAnyLengthAndKeepsTheLineEnd)
{
    // 100000 bytes is far beyond readLine's 1023-byte pieces, so readWholeLine must join them into
    // one result that keeps the CRLF.
    const std::string longLine = std::string(100000, 'a') + "\r\n";
    writeWholeFile(dir.path("lines.txt"), longLine + "b\n" + "last");
    FileIO file(dir.path("lines.txt").c_str(), FileIO::Read);
    EXPECT_EQ(std::string(file.readWholeLine().c_str()), longLine);
    EXPECT_EQ(std::string(file.readWholeLine().c_str()), "b\n");
    EXPECT_EQ(std::string(file.readWholeLine().c_str()), "last");
    // After the last line, readWholeLine returns empty text, just as readLine does.
    EXPECT_EQ(file.readWholeLine().length(), 0);
}

TEST_F(FileIOTest, GetSizeGivesTheLengthAndRewinds)
{
    const std::string path = dir.path("image.bin");
    writeWholeFile(path, std::string("\x01\x00\x02\r\n", 5) + std::string(3000, 'z'));
    FileIO file(path.c_str(), FileIO::Read);
    char first[3] = {};
    EXPECT_EQ(file.read(first, 3), 3);
    EXPECT_EQ(file.tell(), 3);
    // 5 leading bytes plus 3000 make 3005. getSize leaves the position at 0, not at 3, so the next
    // read starts over.
    EXPECT_EQ(file.getSize(), 3005);
    EXPECT_EQ(file.tell(), 0);

    std::vector<char> all(4000);
    // The buffer is larger than the file, so read returns the count actually read, not the count
    // asked for.
    EXPECT_EQ(file.read(all.data(), static_cast<int64_t>(all.size())), 3005);
    // Embedded NUL and CR bytes come through, so read is byte-exact and not string-based.
    EXPECT_EQ(all[1], '\0');
    EXPECT_EQ(all[3], '\r');
    EXPECT_EQ(file.tell(), 3005);
    // At end of file, and for a zero-length request, read returns 0.
    EXPECT_EQ(file.read(all.data(), 10), 0);
    EXPECT_EQ(file.read(all.data(), 0), 0);
}

TEST_F(FileIOTest, AnEmptyFileHasSizeZeroAndNoLines)
{
    const std::string path = dir.path("empty.ini");
    writeWholeFile(path, "");
    FileIO file(path.c_str(), FileIO::Read);
    EXPECT_EQ(file.getSize(), 0);
    EXPECT_EQ(file.readLine().length(), 0);
}
