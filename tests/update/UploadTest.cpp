/*
 * Runs whole uploads of QueltFirmwareUpdate against a simulated camera and checks what it writes,
 * its status, its progress and its pauses. A successful run writes hp2e2, the image as frames, ee,
 * then vc8f3, each command ending in CR LF, and it flushes before closing the port. framesOf
 * computes the expected frames separately from the upload. The failure table gives, for each
 * simulator setting, the status and how far the byte stream got, and sentBytes turns that into the
 * exact expected bytes. Each test builds a fresh SimulatedCamera whose ini keys make the camera
 * refuse, delay or fail particular steps.
 */
#include "QueltFirmwareUpdate.h"

#include "NonRegularFiles.h"
#include "SimulatedCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string hp2e2 = "hp2e2\r\n";
const std::string ee = "ee\r\n";
const std::string vc8f3 = "vc8f3\r\n";

// The outcome is captured before disconnect, because disconnect unloads the simulator and the port
// with it.
struct Outcome {
    bool result;
    UpdateStatus status;
    double progress;
    bool portOpen;
};

// Runs one update of the file against the camera, as the worker would.
Outcome update(SimulatedCamera& camera, const std::string& fileName)
{
    QueltFirmwareUpdate job(&camera.port(), camera.model().c_str(), camera.dir.file(fileName).c_str(),
                            FirmwareImage::read(camera.dir.file(fileName).c_str()));
    const bool result = job.upload();
    const Outcome outcome{result, job.getStatus(), job.getProgress(), camera.port().getSerial()->isOpen()};
    // After this call the camera's port is gone, so each camera serves only one update through
    // this helper.
    camera.disconnect();
    return outcome;
}

// 3000 bytes that need no escape and begin with the model name: three blocks.
std::string plainImage(const std::string& model)
{
    // The 3000 bytes hold no escaped byte, giving payloads of 1014, 1014 and 972.
    std::string image = model;
    while (image.size() < 3000)
        image += static_cast<char>('0' + image.size() % 10);
    return image;
}

TEST(Upload, AnImageHoldingEveryEscapedValueArrivesByteExact)
{
    SimulatedCamera camera("LQ2048-CL", "");
    std::string image = "LQ2048-CL";
    // The image starts with 9 + 12 × 256 = 3081 bytes covering every value. Then come a CR after
    // 1013 'A' bytes, 600 'e' bytes that take two bytes each, and the remaining escaped values at
    // the very end.
    for (int round = 0; round < 12; ++round)
        for (int value = 0; value < 256; ++value)
            image += static_cast<char>(value);
    image += std::string(1013, 'A') + "\r" + std::string(600, 'e') + "x\n\xfe";
    camera.dir.writeFile("fw.bin", image);

    const Outcome outcome = update(camera, "fw.bin");

    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.status, UpdateStatusCode::Done);
    EXPECT_EQ(outcome.progress, 100.0);
    EXPECT_FALSE(outcome.portOpen);
    EXPECT_EQ(camera.image(), image);
    // The whole stream must match exactly, so anything besides hp2e2, the frames, ee and vc8f3
    // fails the test.
    EXPECT_EQ(camera.written(), hp2e2 + framesOf(image) + ee + vc8f3);
    const std::vector<std::string> ops = camera.ops();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[ops.size() - 2], "flush");
    EXPECT_EQ(ops.back(), "close");
}

TEST(Upload, PausesAtTheStartAndDrainsTheRestartingCameraForTenSeconds)
{
    SimulatedCamera camera("LQ2048-CL", "flash_seconds=2\n");
    camera.dir.writeFile("fw.bin", plainImage("LQ2048-CL"));
    ASSERT_EQ(update(camera, "fw.bin").status, UpdateStatusCode::Done);

    const std::vector<uint32_t> pauses = SimulatedCamera::pauses();
    // The record holds one pause at the start, the flash polls, and then 100 drain pauses of 100
    // ms each, which make 10 s.
    ASSERT_GE(pauses.size(), 101u);
    EXPECT_EQ(pauses.front(), 1000u);
    EXPECT_EQ(std::vector<uint32_t>(pauses.end() - 100, pauses.end()), std::vector<uint32_t>(100, 100u));
    // Every pause between the first one and the drain must be a one-second flash poll.
    for (size_t i = 1; i + 100 < pauses.size(); ++i)
        EXPECT_EQ(pauses[i], 1000u) << "flash poll pause " << i;
}

TEST(Upload, TheFlashWaitGivesUpAfterTwoHundredPollsOneSecondApart)
{
    SimulatedCamera camera("LQ2048-CL", "flash_silent=1\n");
    camera.dir.writeFile("fw.bin", plainImage("LQ2048-CL"));
    // 200 polls of 1000 ms each mean the wait gives up after 200 s of silence.
    EXPECT_EQ(update(camera, "fw.bin").status, UpdateStatusCode::WriteFlashFailed);
    // The pause at the start, then one after each silent poll; no restart follows.
    EXPECT_EQ(SimulatedCamera::pauses(), std::vector<uint32_t>(1 + 200, 1000u));
}

TEST(Upload, EveryReadAndWriteGivesTheLibraryOneSecond)
{
    // Up to "ee" and its flash wait: the restart's drain that follows reads with its own short time-out.
    SimulatedCamera camera("LQ2048-CL", "record_reads=1\nflash_seconds=2\nflash_result=flash error\n");
    camera.dir.writeFile("fw.bin", plainImage("LQ2048-CL"));
    // The flash error ends the sequence before the restart drain, so every recorded read and write
    // comes from the part that uses 1000 ms.
    ASSERT_EQ(update(camera, "fw.bin").status, UpdateStatusCode::WriteFlashFailed);
    size_t reads = 0;
    size_t writes = 0;
    for (const quelt_test::SimCall& call : camera.dir.calls()) {
        if (call.op != "read" && call.op != "write")
            continue;
        (call.op == "read" ? reads : writes) += 1;
        EXPECT_EQ(call.timeout, 1000u) << call.op;
    }
    // Both kinds of call must appear, so that the loop above cannot pass without checking
    // anything.
    EXPECT_GT(reads, 0u);
    EXPECT_GT(writes, 0u);
}

TEST(Upload, AnEmptyImageSendsNoBlock)
{
    SimulatedCamera camera("zt480000-CL", "");
    camera.dir.writeFile("zt480.bin", "");
    const Outcome outcome = update(camera, "zt480.bin");
    // With no bytes to send, progress stays at 0.0 even though the status is Done.
    EXPECT_EQ(outcome.status, UpdateStatusCode::Done);
    EXPECT_EQ(outcome.progress, 0.0);
    EXPECT_EQ(camera.written(), hp2e2 + ee + vc8f3);
}

TEST(Upload, OnlyASecondaryImageIsAnnouncedWithS)
{
    // The first two cases are announced by path: a "secondary" folder or a name with _secondary.
    // The third shows that a secondary path holding just the model name gets no "S". The fourth is
    // a plain zt480 image.
    const struct {
        const char* model;
        const char* file;
        const char* content;
        bool announced;
        const char* frame; // payload, CRC register as %8x, LF
    } cases[] = {
        {"LQ2048-CL", "secondary/fw.bin", "abc", true, "abccadbbe3d\n"},
        {"zt480000-CL", "zt480_secondary.bin", "abc", true, "abccadbbe3d\n"},
        {"LQ2048-CL", "secondary/fw.bin", "LQ2048-CL", false, "LQ2048-CL76cf510a\n"},
        {"zt480000-CL", "zt480.bin", "abc", false, "abccadbbe3d\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.file);
        SimulatedCamera camera(c.model, "s_reply=\n");
        // The folder is created in every case so that the secondary/fw.bin path can be written,
        // and the other cases ignore it.
        std::filesystem::create_directory(camera.dir.file("secondary"));
        camera.dir.writeFile(c.file, c.content);
        EXPECT_EQ(update(camera, c.file).status, UpdateStatusCode::Done);
        EXPECT_EQ(camera.written(), (c.announced ? "S\n" : "") + hp2e2 + c.frame + ee + vc8f3);
        EXPECT_EQ(camera.image(), c.content);
    }
}

TEST(Upload, TakesRepliesThatOnlyNeedToBeTolerated)
{
    const struct {
        const char* name;
        const char* ini;
    } cases[] = {
        {"ok in any letter case", "hp2e2_reply=OK\nee_reply=Ok, writing\nflash_result=oKAY\n"},
        {"a slow flash", "flash_seconds=5\n"},
        {"a block answered by one line", "block_one_line_at=2\n"},
        {"any second line", "block_second_line=\\x80\n"},
        {"a line after the last block", "block_second_line=ok\\r\\nstray data\nblock_one_line_at=1-2\n"},
        {"a silent restart", "restart_noise_repeat=0\n"},
    };
    // Each tolerated reply must still end in Done with the image intact.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCamera camera("LQ2048-CL", c.ini);
        const std::string image = plainImage("LQ2048-CL");
        camera.dir.writeFile("fw.bin", image);
        const Outcome outcome = update(camera, "fw.bin");
        EXPECT_EQ(outcome.status, UpdateStatusCode::Done);
        EXPECT_EQ(camera.image(), image);
    }
}

// Which bytes went out before the sequence stopped.
enum Sent { Nothing, EnterOnly, OneBlock, TwoBlocks, TwoBlocksAndX, AllBlocks, AllBlocksAndEe, AllBlocksEeAndX };

// Each stage is a prefix of a successful run's stream, sometimes followed by "x" CR LF where a
// refused block or ee is answered with x.
std::string sentBytes(Sent sent, const std::string& image)
{
    const std::string frames = framesOf(image);
    // This length holds for plainImage, whose first two frames are 1014 payload bytes plus 8 CRC
    // characters and an LF.
    const size_t frameLength = 1023;
    switch (sent) {
    case Nothing:
        return "";
    case EnterOnly:
        return hp2e2;
    case OneBlock:
        return hp2e2 + frames.substr(0, frameLength);
    case TwoBlocks:
        return hp2e2 + frames.substr(0, 2 * frameLength);
    case TwoBlocksAndX:
        return hp2e2 + frames.substr(0, 2 * frameLength) + "x\r\n";
    case AllBlocks:
        return hp2e2 + frames;
    case AllBlocksAndEe:
        return hp2e2 + frames + ee;
    case AllBlocksEeAndX:
        return hp2e2 + frames + ee + "x\r\n";
    }
    return "";
}

// The expected progress counts image bytes sent: 2028 × 100 / 3000 = 67.6 after two blocks, and
// 1014 × 100 / 3000 = 33.8 after one.
struct FailureCase {
    const char* name;
    const char* ini;
    const char* file; // "" writes no file at all
    UpdateStatus status;
    Sent sent;
    double progress;
};

// Writes are counted per library call: "hp2e2" CR LF takes calls 1-7, each frame
// of 1023 bytes 16 calls (8-23, 24-39), the last frame calls 40-55, "ee" CR LF 56-59.
const FailureCase failureCases[] = {
    {"file missing", "", "", UpdateStatusCode::FileOpenFailed, Nothing, 0.0},
    {"file is a folder", "", "folder", UpdateStatusCode::FileOpenFailed, Nothing, 0.0},
    {"file is a FIFO", "", "fifo", UpdateStatusCode::FileOpenFailed, Nothing, 0.0},
    {"image of another camera", "", "other.bin", UpdateStatusCode::InvalidFile, Nothing, 0.0},
    {"update mode refused", "hp2e2_reply=busy\n", "fw.bin", UpdateStatusCode::EnterFirmwareUpdateModeFailed, EnterOnly,
     0.0},
    // A refused block or "ee" leaves the camera in update mode: "x" takes it out, as after a mismatch.
    {"block reply not a flash index", "block_bad_reply_at=2\n", "fw.bin", UpdateStatusCode::UploadFailed, TwoBlocksAndX,
     2028 * 100.0 / 3000},
    {"flash index in lower case", "block_bad_reply_at=2\nblock_bad_reply=flashind idx 7EC\n", "fw.bin",
     UpdateStatusCode::UploadFailed, TwoBlocksAndX, 2028 * 100.0 / 3000},
    {"block refused and x refused", "block_bad_reply_at=2\nx_reply=Error: busy\n", "fw.bin",
     UpdateStatusCode::UploadFailed, TwoBlocksAndX, 2028 * 100.0 / 3000},
    {"flash index mismatch", "block_wrong_index_at=2\n", "fw.bin", UpdateStatusCode::UploadFailed, TwoBlocksAndX,
     2028 * 100.0 / 3000},
    {"mismatch and x refused", "block_wrong_index_at=2\nx_reply=Error: busy\n", "fw.bin",
     UpdateStatusCode::UploadFailed, TwoBlocksAndX, 2028 * 100.0 / 3000},
    {"flash index wider than 32 bits",
     "block_bad_reply_at=2\nblock_bad_reply=FlashInd idx 1000000000000000000000000000000007EC\n", "fw.bin",
     UpdateStatusCode::UploadFailed, TwoBlocksAndX, 2028 * 100.0 / 3000},
    {"flash index line too short", "block_bad_reply_at=2\nblock_bad_reply=FlashInd 7EC\n", "fw.bin",
     UpdateStatusCode::UploadFailed, TwoBlocksAndX, 2028 * 100.0 / 3000},
    {"end of upload refused", "ee_reply=busy\n", "fw.bin", UpdateStatusCode::WriteFlashFailed, AllBlocksEeAndX, 100.0},
    {"end of upload refused and x refused", "ee_reply=busy\nx_reply=Error: busy\n", "fw.bin",
     UpdateStatusCode::WriteFlashFailed, AllBlocksEeAndX, 100.0},
    {"flash failure", "flash_result=flash error\n", "fw.bin", UpdateStatusCode::WriteFlashFailed, AllBlocksAndEe,
     100.0},
    {"flash silent", "flash_silent=1\n", "fw.bin", UpdateStatusCode::WriteFlashFailed, AllBlocksAndEe, 100.0},
    {"flush fails", "flush_fail_at=2\n", "fw.bin", UpdateStatusCode::Failed, Nothing, 0.0},
    {"update command refused by the port", "write_refuse_at=1-2\n", "fw.bin", UpdateStatusCode::Failed, Nothing, 0.0},
    {"port gives up on a block", "write_refuse_at=24-\n", "fw.bin", UpdateStatusCode::UploadFailed, OneBlock,
     1014 * 100.0 / 3000},
    {"port refuses x", "block_wrong_index_at=1\nwrite_refuse_at=24-25\n", "fw.bin", UpdateStatusCode::UploadFailed,
     OneBlock, 1014 * 100.0 / 3000},
    {"port refuses ee", "write_refuse_at=56-57\n", "fw.bin", UpdateStatusCode::Failed, AllBlocks, 100.0},
    {"port refuses the restart", "write_refuse_at=60-61\n", "fw.bin", UpdateStatusCode::Failed, AllBlocksAndEe, 100.0},
};

// In the table, 24- refuses every write from the second frame's first call. 24-25 after a mismatch
// at block 1 leaves the x unwritten. 56-57 and 60-61 are the first calls of ee and of vc8f3. A
// lower-case "flashind idx 7EC" names the right index, 0x7EC = 2028, and still fails.
TEST(Upload, EveryFailureEndsInItsStatusWithThePortClosedAndNothingSentAfter)
{
    for (const FailureCase& c : failureCases) {
        SCOPED_TRACE(c.name);
        SimulatedCamera camera("LQ2048-CL", c.ini);
        const std::string image = plainImage("LQ2048-CL");
        if (std::string(c.file) == "folder")
            std::filesystem::create_directory(camera.dir.file(c.file));
        else if (std::string(c.file) == "fifo") {
            // Where makeFifo fails, this case is skipped.
            if (!quelt_test::makeFifo(camera.dir.file(c.file)))
                continue; // no FIFOs on this system
        } else if (std::string(c.file) == "other.bin")
            camera.dir.writeFile(c.file, plainImage("LQ4096-CL"));
        else if (*c.file)
            camera.dir.writeFile(c.file, image);

        // When the table names no file, fw.bin is used without ever being written, so it is
        // missing.
        const Outcome outcome = update(camera, *c.file ? c.file : "fw.bin");

        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.status, c.status) << updateStatusText(outcome.status);
        EXPECT_DOUBLE_EQ(outcome.progress, c.progress);
        EXPECT_FALSE(outcome.portOpen);
        // The stream must match exactly, so any byte written after the failing step fails the
        // test.
        EXPECT_EQ(camera.written(), sentBytes(c.sent, image));
        const std::vector<std::string> ops = camera.ops();
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.back(), "close");
    }
}

TEST(Upload, AnAbortStopsBeforeUpdateModeAndIsRefusedOnceTheFlashIsWritten)
{
    SimulatedCamera camera("LQ2048-CL", "");
    camera.dir.writeFile("fw.bin", plainImage("LQ2048-CL"));
    {
        QueltFirmwareUpdate job(&camera.port(), camera.model().c_str(), camera.dir.file("fw.bin").c_str(),
                                FirmwareImage::read(camera.dir.file("fw.bin").c_str()));
        // Before upload(), an abort is accepted, and asking a second time still returns true.
        EXPECT_TRUE(job.requestAbort());
        EXPECT_TRUE(job.requestAbort()) << "asking again changes nothing";
        // The aborted job fails without writing anything but still closes the port, which was open
        // from the camera's constructor.
        EXPECT_FALSE(job.upload());
        EXPECT_EQ(job.getStatus(), UpdateStatusCode::Failed);
        EXPECT_FALSE(camera.port().getSerial()->isOpen());
    }
    {
        QueltFirmwareUpdate job(&camera.port(), camera.model().c_str(), camera.dir.file("fw.bin").c_str(),
                                FirmwareImage::read(camera.dir.file("fw.bin").c_str()));
        // The first job closed the port, so it is reopened for the second one.
        camera.port().open();
        EXPECT_TRUE(job.upload());
        // Once upload() has returned past ee, the abort is refused and no request flag is set.
        EXPECT_FALSE(job.requestAbort()) << "after ee the update can no longer be stopped";
        EXPECT_FALSE(job.abortRequested());
    }
    camera.disconnect();
    // The full stream appears exactly once, so the aborted run added nothing to it.
    EXPECT_EQ(camera.written(), hp2e2 + framesOf(plainImage("LQ2048-CL")) + ee + vc8f3)
        << "the aborted run sent nothing at all";
}

// The frames the tests expect, against the wire form's own examples.
TEST(Upload, TheExpectedFramesFollowTheWireFormsExamples)
{
    EXPECT_EQ(framesOf("abc"), "abccadbbe3d\n");
    EXPECT_EQ(framesOf("0"), "0 b2420de\n");
    const std::string frames = framesOf(plainImage("LQ2048-CL"));
    EXPECT_EQ(frames.size(), 1023u + 1023u + 981u);
    // Each 'e' takes two bytes, so 507 fit per block and 1014 of them make two frames of 1014 + 9
    // bytes.
    EXPECT_EQ(framesOf(std::string(1014, 'e')).size(), 2 * (1014u + 9u));
}

// Flash indexes past 0xFFFF whose digits hold 0 and every letter A to F: a parser
// that stops at some digit, or keeps only 16 bits, ends the upload early.
TEST(Upload, FlashIndexesWithEveryKindOfHexDigitAreAccepted)
{
    const struct {
        const char* name;
        size_t size;
        char filler; // '\0': the digits 0 to 9 over and over
    } cases[] = {
        {"blocks of 1014 bytes up to 10A0B", 0x10A0B, '\0'},
        {"escaped blocks of 507 bytes up to 1F0CE", 0x1F0CE, 'e'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = "LQ2048-CL";
        while (image.size() < c.size)
            image += c.filler ? c.filler : static_cast<char>('0' + image.size() % 10);
        // The test's own choice of sizes: the write positions after the blocks hold every kind of digit.
        std::string digits;
        // This loop mirrors framesOf's block rule. 'e' is the only escaped byte these images hold,
        // so it counts 2 payload bytes. at + 1 is the write position after a block, printed in
        // upper-case hex.
        size_t blocks = 0;
        for (size_t at = 0, payload = 0; at < image.size(); ++at) {
            const char byte = image[at];
            payload += byte == 'e' ? 2 : 1;
            if (payload >= 1014 || at + 1 == image.size()) {
                char index[24];
                std::snprintf(index, sizeof index, "%zX", at + 1);
                digits += index;
                payload = 0;
                ++blocks;
            }
        }
        // The positions must contain 0 and every letter from A to F, or the chosen sizes do not
        // test what the case claims.
        for (const char digit : std::string("0ABCDEF"))
            EXPECT_NE(digits.find(digit), std::string::npos) << digit;

        SimulatedCamera camera("LQ2048-CL", "");
        camera.dir.writeFile("fw.bin", image);
        const Outcome outcome = update(camera, "fw.bin");
        EXPECT_EQ(outcome.status, UpdateStatusCode::Done) << updateStatusText(outcome.status);
        EXPECT_EQ(camera.image(), image);
        const std::string frames = framesOf(image);
        // Payloads never hold a raw LF because it is escaped, and the CRC text contains none, so
        // counting LFs counts frames.
        EXPECT_EQ(static_cast<size_t>(std::count(frames.begin(), frames.end(), '\n')), blocks);
        EXPECT_EQ(camera.written(), hp2e2 + frames + ee + vc8f3);
    }
}

TEST(Upload, AnImageOf2GiBIsNotOpened)
{
    SimulatedCamera camera("zt480000-CL", "");
    camera.dir.writeFile("zt480.bin", "");
    // 0x80000000 bytes, 2 GiB, is one past the largest int32_t. resize_file sets the file to that
    // length.
    std::filesystem::resize_file(camera.dir.file("zt480.bin"), 0x80000000ull);
    EXPECT_EQ(update(camera, "zt480.bin").status, UpdateStatusCode::FileOpenFailed);
    // Nothing is written, and the port still ends closed.
    EXPECT_EQ(camera.written(), "");
    EXPECT_EQ(camera.ops().back(), "close");
}

} // namespace
