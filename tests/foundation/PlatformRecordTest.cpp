// The platform's digest, whole-line appends and UTC time text.
#include "Platform.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes each byte as two lowercase hex digits, high nibble first. For example, byte 0xAB gives
// "ab", so a 32-byte digest gives 64 characters.
std::string hexOf(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace

TEST(PlatformDigest, Sha256MatchesThePublishedTestVectors)
{
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // sha256 fills exactly 32 bytes and returns whether it succeeded. The empty input and the
        // one-million-byte input cover a digest of no data and one of many 64-byte blocks.
        uint8_t digest[32] = {};
        ASSERT_TRUE(platform::sha256(c.data.data(), c.data.size(), digest));
        EXPECT_EQ(hexOf(digest, sizeof digest), c.digest) << c.data.size() << " bytes";
    }
}

// Eight threads each append 200 lines, each line a "thread:index:" key followed by 3000 copies of
// that thread's letter. The file is only read after every writer has joined.
TEST(PlatformAppend, LinesFromManyThreadsArriveWholeAndNoneIsLost)
{
    TempDir dir;
    const std::string path = dir.path("record.jsonl");
    constexpr int threads = 8;
    constexpr int linesEach = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t, &path] {
            for (int i = 0; i < linesEach; ++i) {
                // Long lines: a torn write would show as a line of the wrong length.
                const std::string line =
                    std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(3000, 'a' + t) + "\n";
                EXPECT_TRUE(platform::appendToFile(path, line));
            }
        });
    for (std::thread& writer : writers)
        writer.join();

    std::istringstream in(readWholeFile(path));
    std::set<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        // The key is the text before the second colon, for example "3:17". The body after it must
        // be exactly 3000 of that thread's letter, and each key may appear only once. 1600
        // distinct keys then mean no line was lost.
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        ASSERT_NE(second, std::string::npos) << line.substr(0, 40);
        const int t = std::stoi(line.substr(0, first));
        EXPECT_EQ(line.substr(second + 1), std::string(3000, 'a' + t)) << "a torn line";
        EXPECT_TRUE(seen.insert(line.substr(0, second)).second) << "twice: " << line.substr(0, second);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * linesEach));
}

// A file in a missing folder is refused even for empty text, so empty text still checks that the
// file can be created. A directory is refused as well. Appending empty text creates an empty file.
TEST(PlatformAppend, AFileThatCannotBeCreatedIsRefusedAndAnEmptyTextOnlyChecks)
{
    TempDir dir;
    EXPECT_FALSE(platform::appendToFile(dir.path("missing-folder/record.jsonl"), ""));
    EXPECT_FALSE(platform::appendToFile(dir.dir(), "a line\n")) << "a directory";
    EXPECT_TRUE(platform::appendToFile(dir.path("record.jsonl"), ""));
    EXPECT_EQ(readWholeFile(dir.path("record.jsonl")), "");
}

// Zero seconds gives the start of the epoch. The text puts T between the date and the time and
// ends in Z.
TEST(PlatformTime, UtcTextIsIso8601)
{
    EXPECT_EQ(platform::utcTimeText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(platform::utcTimeText(1718093700), "2024-06-11T08:15:00Z");
}
