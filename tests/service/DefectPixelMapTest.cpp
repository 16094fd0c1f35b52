/*
 * Tests the defect pixel map upload against the simulated Camera Link library, both the parsing of
 * one map line into x, y and type, and the full run. A run reads the map file through a path
 * callback and sends register writes over the port's serial line. Each run case installs the
 * simulator in a fresh SimDir, builds a ClSerialContainer over it, and checks the sent lines
 * against fixed opening and closing commands. The fixture routes sleeps to RecordedSleeps, so the
 * pauses the upload asks for are recorded. The outcomes for a silent camera, a cancel, a missing
 * or unreadable file and an error reply are checked along with their messages.
 */
#include "DefectPixelMap.h"
#include "Platform.h"
#include "ServiceTestSupport.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using quelt_test::SimDir;
using service_test::RecordedSleeps;
using service_test::sentLines;

namespace {

// The commands expected before the map's entries and, in closing, after them. Runs that stop early
// send only part of these.
const std::vector<std::string> opening = {"rvA490", "V10004018,0", "V10700010,0"};
const std::vector<std::string> closing = {"VBF00,1", "VBF04,1", "V10004038,0", "V10004038,1"};

// Concatenates three command lists by appending to the copy a, so the shared opening and closing
// lists stay unchanged.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b,
                              const std::vector<std::string>& c = {})
{
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

class DefectMapRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pauses are cleared before the hook is installed, so each test sees only its own.
        // TearDown puts back the hook that was active before.
        RecordedSleeps::pauses().clear();
        previous = platform::setSleepHook(&RecordedSleeps::record);
    }
    void TearDown() override { platform::setSleepHook(previous); }

    DefectMapOutcome upload(SimDir& dir, const std::string& ini, const std::string& mapText)
    {
        // Every run's ini begins with timeout_scale=0.01, followed by the case's own settings.
        dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\n" + ini);
        dir.writeFile("map.txt", mapText);
        ClSerialContainer container(dir.path().c_str());
        // The simulator directory must offer exactly one port, and the upload runs on it.
        EXPECT_EQ(container.ports.count, 1);
        // The callback is asked for the map file and returns its path.
        return DefectPixelMapUpload::run(*container.ports.items[0],
                                         [&dir] { return String::String(dir.file("map.txt").c_str()); });
    }

    platform::SleepHook previous = nullptr;
};

} // namespace

TEST(DefectMapLine, FieldsAreTheFirstThreeTokens)
{
    const struct {
        const char* line;
        int32_t x, y, type;
    } cases[] = {
        {"10;20;1", 10, 20, 1}, {"10 ; 20 ; 2", 10, 20, 2}, {"abc", 0, 0, 0},        {"5;;4", 5, 0, 4},
        {"7", 7, 0, 0},         {"-3;4;-1;99", -3, 4, -1},  {"12x;3y;4z", 12, 3, 4}, {";;", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Tokens are split at ';' with surrounding spaces ignored, and each is parsed by its
        // leading sign and digits, so "12x" gives 12. Missing or non-numeric fields give 0, and
        // tokens past the third are ignored, as "-3;4;-1;99" shows.
        const DefectMapEntry entry = parseDefectMapLine(c.line);
        EXPECT_EQ(entry.x, c.x) << c.line;
        EXPECT_EQ(entry.y, c.y) << c.line;
        EXPECT_EQ(entry.type, c.type) << c.line;
    }
}

TEST_F(DefectMapRun, WritesEachEntryToItsTableInFileOrder)
{
    // In the expected writes, types 0 to 3 go to the table starting at 10025000 and type 4 goes to
    // the one at 10700180, each further entry 4 above the previous one in its table. Type 5 and
    // lines starting with '#' are skipped, a blank line ends the map, and a line without numbers
    // is written as 0;0;0.
    const struct {
        const char* map;
        std::vector<std::string> entries;
    } cases[] = {
        {"10;20;1\n", {"V10025000,14000A"}},
        {"5;0;4\r\n7;0;4\r\n", {"V10700180,5", "V10700184,7"}},
        {"# comment\n1;2;0\n9;9;5\n#x\n3;4;4\n5;6;3\n", {"V10025000,20001", "V10700180,3", "V10025004,60005"}},
        {"1;1;1\n\n2;2;2\n", {"V10025000,10001"}},
        {" \t10 ; 20 ; 2 \r\n", {"V10025000,14000A"}},
        {"letters only\n", {"V10025000,0"}},
        {"", {}},
        {"-1;0;0\n", {"V10025000,FFFFFFFF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        SimDir dir;
        testing::internal::CaptureStdout();
        EXPECT_EQ(upload(dir, "", c.map), DefectMapOutcome::Done);
        // The captured text is read only to end the capture; the printed entries are checked in
        // the next test.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sentLines(dir), join(opening, c.entries, closing));
        // A completed run closes the serial line as its last operation.
        EXPECT_EQ(dir.ops(0).back(), "close");
    }
}

TEST_F(DefectMapRun, PrintsEveryEntryAndPausesSixSecondsInAll)
{
    SimDir dir;
    testing::internal::CaptureStdout();
    EXPECT_EQ(upload(dir, "", "# map\n10;20;1\n3;0;7\n"), DefectMapOutcome::Done);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x: 10, y: 20, type: 1\nx: 3, y: 0, type: 7\n");
    // The pauses 1000 + 3000 + 1000 + 1000 ms make up the six seconds in the test's name.
    EXPECT_EQ(RecordedSleeps::pauses(), (std::vector<uint32_t>{1000, 3000, 1000, 1000}));
}

TEST_F(DefectMapRun, ErrorReplyStopsAtOnceAndKeepsWhatWasWritten)
{
    SimDir dir;
    // The simulator answers every write to 10025004 with an error, so the second entry is refused.
    dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\nerror.10025004=always\n");
    dir.writeFile("map.txt", "1;0;0\n2;0;0\n3;0;0\n");
    ClSerialContainer container(dir.path().c_str());
    testing::internal::CaptureStdout();
    const DefectMapOutcome outcome = DefectPixelMapUpload::run(
        *container.ports.items[0], [&dir] { return String::String(dir.file("map.txt").c_str()); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, DefectMapOutcome::Failed);
    // The first two writes went out, while the third entry and the closing commands never did.
    EXPECT_EQ(sentLines(dir), join(opening, {"V10025000,1", "V10025004,2"}));
    EXPECT_TRUE(container.ports.items[0]->getSerial()->isOpen()) << "the next open closes it";
    EXPECT_STREQ(defectMapMessage(outcome), "Exception caught");
}

TEST_F(DefectMapRun, EndsEarlyWithTheCameraOrFileMissing)
{
    // The first three cases stop after the first opening command, for a silent camera, a cancel
    // signalled by an empty path, or a path that does not exist. With init_fail_at=1 the run fails
    // before anything is sent.
    const struct {
        const char* ini;
        bool cancel;
        bool missingFile;
        DefectMapOutcome outcome;
        const char* message;
        std::vector<std::string> sent;
    } cases[] = {
        {"camera=silent\n", false, false, DefectMapOutcome::NoCamera, "no camera found", {"rvA490"}},
        {"", true, false, DefectMapOutcome::Cancelled, "", {"rvA490"}},
        {"", false, true, DefectMapOutcome::FileNotFound, "file not found", {"rvA490"}},
        {"init_fail_at=1\n", false, false, DefectMapOutcome::Failed, "Exception caught", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        SimDir local;
        local.install(quelt_test::kSimLibrary, std::string("timeout_scale=0.01\n") + c.ini);
        ClSerialContainer container(local.path().c_str());
        const DefectMapOutcome outcome = DefectPixelMapUpload::run(*container.ports.items[0], [&] {
            return String::String(c.cancel ? "" : c.missingFile ? local.file("none.txt").c_str() : "/dev/null");
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_STREQ(defectMapMessage(outcome), c.message);
        EXPECT_EQ(sentLines(local), c.sent) << "nothing but the model name read";
        // Only runs whose outcome is not Failed are required to close the line last.
        if (c.outcome != DefectMapOutcome::Failed) {
            EXPECT_EQ(local.ops(0).back(), "close");
        }
    }
}

TEST_F(DefectMapRun, AMapThatExistsButCannotBeReadWritesNothing)
{
    // A directory passes the existence test; reading it as a map must not begin.
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\n");
    std::filesystem::create_directory(dir.file("map.txt"));
    ClSerialContainer container(dir.path().c_str());
    testing::internal::CaptureStdout();
    const DefectMapOutcome outcome = DefectPixelMapUpload::run(
        *container.ports.items[0], [&dir] { return String::String(dir.file("map.txt").c_str()); });
    const std::string shown = testing::internal::GetCapturedStdout();
    // Either outcome is accepted for a directory; what matters is that no entry is printed and
    // only the first command goes out.
    EXPECT_TRUE(outcome == DefectMapOutcome::FileOpenFailed || outcome == DefectMapOutcome::FileNotFound)
        << defectMapMessage(outcome);
    EXPECT_EQ(sentLines(dir), std::vector<std::string>{"rvA490"});
    EXPECT_EQ(shown, "");
    EXPECT_EQ(dir.ops(0).back(), "close");
}
