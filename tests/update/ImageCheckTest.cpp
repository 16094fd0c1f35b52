/*
 * Tests of the firmware image checks. They cover findText's bounded exact search, the names
 * updateStatusText gives status codes, a new job's idle state, and checkImageFile. checkImageFile
 * is driven by a table of camera model, file name and content, each written into a SimDir folder
 * before a job is built from it. The expected fits are Primary, Secondary, Refused, and Unreadable
 * for files that cannot be read whole.
 */
#include "QueltFirmwareUpdate.h"

#include "SimDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using Fit = QueltFirmwareUpdate::ImageFit;

// Passes the string's bytes and full length, so embedded zero bytes count as data.
int32_t find(const std::string& data, const char* text)
{
    return QueltFirmwareUpdate::findText(reinterpret_cast<const uint8_t*>(data.data()),
                                         static_cast<int32_t>(data.size()), text);
}

TEST(FindText, FindsTheFirstExactMatchWithinTheLength)
{
    // The layout is "LQ2048" at 0, a zero byte at 6, "LQ2048-CL" at 7 to 15, "x" at 16 and
    // "LQ2048-CL" at 17 to 25. "LQ2048" answers 0, the first match, not 7, and "CLxLQ2048-CL"
    // starts at 14.
    const std::string data("LQ2048\0LQ2048-CLxLQ2048-CL", 26);
    EXPECT_EQ(find(data, "LQ2048"), 0);
    EXPECT_EQ(find(data, "LQ2048-CL"), 7);
    EXPECT_EQ(find(data, "CLxLQ2048-CL"), 14);
    // Matching is case-sensitive.
    EXPECT_EQ(find(data, "lq2048"), -1);
    EXPECT_EQ(find(data, "LQ2048-CLy"), -1);
    // A text longer than the data never matches.
    EXPECT_EQ(find("ab", "abc"), -1);
    // A text exactly as long as the data: the whole data, or nothing.
    EXPECT_EQ(find("LQ2048-CL", "LQ2048-CL"), 0);
    EXPECT_EQ(find("LQ2048-CL", "LQ2048-CX"), -1);
    EXPECT_EQ(find("xLQ2048-CL", "LQ2048-CL"), 1);
    // Empty data holds no match.
    EXPECT_EQ(find("", "a"), -1);
    // The length bounds the search, not the data's zero bytes.
    EXPECT_EQ(QueltFirmwareUpdate::findText(reinterpret_cast<const uint8_t*>("abcdef"), 5, "ef"), -1);
}

TEST(UpdateStatusText, NamesEveryCodeAndAnUnknownOne)
{
    // Listed in code order, so texts[code] is the name of code.
    const char* texts[] = {"idle",
                           "init",
                           "load",
                           "upload",
                           "flash... please wait!",
                           "reboot",
                           "done",
                           "failed",
                           "invalid_file",
                           "write_flash_failed",
                           "enter_firmware_update_mode_failed",
                           "file_open_failed",
                           "upload_failed"};
    for (int code = 0; code < 13; ++code)
        EXPECT_STREQ(updateStatusText(static_cast<UpdateStatus>(code)), texts[code]);
    // 13 and -1 lie just outside the named codes 0 to 12.
    EXPECT_STREQ(updateStatusText(13), "unknown status");
    EXPECT_STREQ(updateStatusText(-1), "unknown status");
}

TEST(QueltFirmwareUpdateJob, StartsIdleWithNoProgress)
{
    QueltFirmwareUpdate job(nullptr, "LQ2048-CL", "fw.bin", FirmwareImage::read("fw.bin"));
    EXPECT_EQ(job.getStatus(), UpdateStatusCode::Idle);
    EXPECT_EQ(job.getStatusText(), "idle");
    EXPECT_EQ(job.getProgress(), 0.0);
    // setStatus takes a code outside the known range, and the text falls back to "unknown status".
    job.setStatus(100);
    EXPECT_EQ(job.getStatusText(), "unknown status");
}

// One row: the camera's model, the image file, what that file holds, and the fit expected.
struct FitCase {
    const char* model;
    const char* file; // relative to the test directory
    const char* content;
    Fit fit;
};

// Each row builds its own job from that file alone. The last row of rule 1 shows that an empty
// image whose name fits is still Primary.
const FitCase fitCases[] = {
    // The model name anywhere in the image decides first, whatever the file is called.
    {"LQ2048-CL", "fw.bin", "LQ2048-CL\x01\x02", Fit::Primary},
    {"LQ2048-CL", "fw.bin", "\x01\x02LQ2048-CL", Fit::Primary},
    {"LQ2048-CL", "secondary.bin", "..LQ2048-CL..", Fit::Primary},
    {"LQ2048-CL", "fw.bin", "..lq2048-cl..", Fit::Refused},
    {"LQ2048-CL", "fw.bin", "", Fit::Refused},
    // Model rule 1: model case ignored, file-name case counts, never with "secondary".
    {"zt480000-CL", "zt480_v2.bin", "other", Fit::Primary},
    {"ZT480000-CL", "zt480_v2.bin", "other", Fit::Primary},
    {"zt480000-CL", "ZT480_v2.bin", "other", Fit::Refused},
    {"zt480000-CL", "zt480_secondary.bin", "other", Fit::Secondary},
    {"zt480000-CL", "zt480.bin", "", Fit::Primary},
    {"zt48000-CL", "zt480.bin", "other", Fit::Refused},
    // Model rule 2.
    {"ZT64000-CL", "zt64000.bin", "other", Fit::Primary},
    {"zt64000-cl", "zt64000.bin", "other", Fit::Primary},
    {"ZT6400", "zt64000.bin", "other", Fit::Refused},
    {"ZT64000-CL", "zt6400.bin", "other", Fit::Refused},
    {"ZT64000-CL", "zt480.bin", "other", Fit::Refused},
    {"zt480000-CL", "zt64000.bin", "other", Fit::Refused},
    // "secondary" anywhere in the name, folders included.
    {"LQ2048-CL", "secondary/fw.bin", "other", Fit::Secondary},
    {"LQ2048-CL", "secondary_fw.bin", "other", Fit::Secondary},
    {"LQ2048-CL", "Secondary_fw.bin", "other", Fit::Refused},
};

TEST(CheckImageFile, MatchesTheImageAgainstTheCamera)
{
    quelt_test::SimDir dir;
    // Made first, because the "secondary/fw.bin" row writes into it.
    std::filesystem::create_directory(dir.file("secondary"));
    for (const FitCase& c : fitCases) {
        // Names the row in any failure message, since all rows share one test.
        SCOPED_TRACE(std::string(c.model) + " " + c.file + " [" + c.content + "]");
        dir.writeFile(c.file, c.content);
        // The same path is given as the name the rules look at and as the file read for content.
        const QueltFirmwareUpdate job(nullptr, c.model, dir.file(c.file).c_str(),
                                      FirmwareImage::read(dir.file(c.file).c_str()));
        EXPECT_EQ(job.checkImageFile(), c.fit);
    }
}

TEST(CheckImageFile, FilesThatCannotBeReadWholeAreUnreadable)
{
    quelt_test::SimDir dir;
    // A folder carrying a name that rule 1 would accept.
    std::filesystem::create_directory(dir.file("zt480.bin"));
    dir.writeFile("huge_zt480.bin", "");
    // 0x80000000 bytes is 2^31, one past the largest int32_t, the length type findText takes.
    std::filesystem::resize_file(dir.file("huge_zt480.bin"), 0x80000000ull);
    const char* names[] = {"missing_zt480.bin", "zt480.bin", "huge_zt480.bin", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The "" row passes an empty path rather than the SimDir folder itself.
        const std::string path = *name ? dir.file(name) : std::string();
        const QueltFirmwareUpdate job(nullptr, "zt480000-CL", path.c_str(), FirmwareImage::read(path.c_str()));
        // Every name here would fit by model rule 1, so Unreadable shows that readability is
        // judged before the name.
        EXPECT_EQ(job.checkImageFile(), Fit::Unreadable);
    }
}

} // namespace
