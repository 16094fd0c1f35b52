// The defect pixel map upload and the service console of quelt-fwupgrade, run as
// their own process against the camera simulator.
#include "FwupgradeRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace cli_test;

namespace {

// These lines go out before the first entry of any upload. The error-reply test shows they are
// sent even when the upload stops partway.
const std::vector<std::string> mapOpening = {"rvA490", "V10004018,0", "V10700010,0"};
// These lines go out after the last entry, and only when every entry was written.
const std::vector<std::string> mapClosing = {"VBF00,1", "VBF04,1", "V10004038,0", "V10004038,1"};

// first is taken by value, so the caller's vector is not changed; third defaults to empty for an
// upload cut short before the closing lines.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second,
                                const std::vector<std::string>& third = {})
{
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), third.begin(), third.end());
    return first;
}

std::string lowerCase(std::string text)
{
    // The character is converted to unsigned char before std::tolower, which is undefined for
    // negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

// A reset whose restart noise is plain text, so that the output can be compared whole.
const std::string plainRestart = "restart_noise=rebooting\\r\\n\nrestart_noise_repeat=1\n";

} // namespace

// The real pauses make this the one whole upload of the suite (6 s).
TEST(QueltFwupgradeDefpix, WritesTheEntriesBetweenOpeningAndClosingAndPrintsEachOne)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\n");
    // The "# pixels" line is skipped, and the blank line ends the map, so "1;1;1" is never read.
    // Of the four entries, type 1 gives one write, the two type 4 entries give two writes, and
    // type 7 gives none.
    dir.writeFile("map.txt", "# pixels\n10;20;1\n5;0;4\n9;9;7\n7;0;4\n\n1;1;1\n");

    const ProgramRun run = runFwupgrade(dir, "defpix map.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ownText("x: 10, y: 20, type: 1\nx: 5, y: 0, type: 4\nx: 9, y: 9, type: 7\nx: 7, y: 0, type: 4\n"
                               "Upload done\n"));
    // 10;20;1 becomes register 0x10025000 with y in the high half and x in the low half (0x14 =
    // 20, 0xA = 10). The type 4 entries write their x to 0x10700180 and then 0x10700184.
    EXPECT_EQ(commandLines(dir.written(0)),
              joined(mapOpening, {"V10025000,14000A", "V10700180,5", "V10700184,7"}, mapClosing))
        << "type 7 writes nothing; the blank line ends the map";
    EXPECT_EQ(dir.ops(0).back(), "close");
}

TEST(QueltFwupgradeDefpix, AnErrorReplyMidMapKeepsTheEntriesBeforeAndSendsNoClosing)
{
    quelt_test::SimDir dir;
    // The simulator answers with an error when register 0x10025004 is written, which is the slot
    // of the second entry.
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\nerror.10025004=always\n");
    dir.writeFile("map.txt", "1;0;0\n2;0;0\n3;0;0\n");

    const ProgramRun run = runFwupgrade(dir, "--json defpix map.txt");
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, ownText("Exception caught\n"));
    const std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 3u);
    // The entry for x 2 is printed even though its write failed, so an entry is reported before
    // its write; the third entry is never reached.
    EXPECT_EQ(objects[0], nlohmann::json::parse(R"({"type":"entry","x":1,"y":0,"type_code":0})"));
    EXPECT_EQ(objects[1], nlohmann::json::parse(R"({"type":"entry","x":2,"y":0,"type_code":0})"));
    EXPECT_EQ(objects[2], nlohmann::json::parse(R"({"type":"result","ok":false,"status":"Exception caught"})"));
    // The writes stop at the failed one, and none of mapClosing follows.
    EXPECT_EQ(commandLines(dir.written(0)), joined(mapOpening, {"V10025000,1", "V10025004,2"}));
}

TEST(QueltFwupgradeConsole, SendsEachInputLineWithCrLfAndShowsTheCamerasBytes)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + plainRestart + "reg.B030=1E\n");
    // The first line ends in CR LF and the second in LF only. Both go out ending in CR LF, and
    // "!reset" is sent as a command line of its own.
    const std::string input = "rVB030\r\n!reset\n";

    const ProgramRun text = runFwupgrade(dir, "console", input);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(dir.written(0), "rVB030\r\nvc8f3\r\n");
    EXPECT_EQ(text.out, "1E\r\nrebooting\r\n") << "the bytes as received, nothing added";

    const ProgramRun json = runFwupgrade(dir, "--json console", input);
    EXPECT_EQ(json.status, 0);
    const std::vector<nlohmann::json> objects = jsonLines(json.out);
    ASSERT_GE(objects.size(), 2u);
    std::string received;
    // Every object before the result carries received text, and all of them put together are the
    // bytes of the text run.
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        EXPECT_EQ(objects[i]["type"], "received");
        received += objects[i]["text"].get<std::string>();
    }
    EXPECT_EQ(received, "1E\r\nrebooting\r\n");
    EXPECT_EQ(objects.back(), nlohmann::json::parse(R"({"type":"result","ok":true,"status":"done"})"));
}

TEST(QueltFwupgradeConsole, MasterCodePrintsItsFourLinesAndTheCodeAppearsNowhere)
{
    quelt_test::SimDir dir;
    // A real wire, so that the reply to the line before is still on its way.
    dir.install(quelt_test::kSimLibrary,
                quickSimulator + "baud=115200\nmodel=QBT2048CL\nreg.B030=FFFFFFFF\nreg.B08C=5\nreg.B070=3E8\n");
    // The master code words come from the ini file in the directory; the second is written with a
    // 0x prefix and still goes out as the bare hex digits seen in the writes.
    dir.writeFile("LorvexQueltFirmwareUpgrade.ini",
                  "[Service]\nMasterCodeFirstWord=BEEF\nMasterCodeSecondWord=0xCAFE\n");

    // The trace puts the log and the echo of the port on standard error as well.
    const ProgramRun run = runFwupgrade(dir, "--trace console", "rVB030\n!mastercode\n");
    EXPECT_EQ(run.status, 0);
    // The framerate lines come from the registers set above: 0xFFFFFFFF is shown as -1, 5 as 5,
    // and 0x3E8 as 1000.
    EXPECT_EQ(run.out,
              "FFFFFFFF\r\n" + ownText("Modelname QBT2048CL\nFramerate -1\nFramerate_min 5\nFramerate_max 1000\n"))
        << "the earlier reply is shown before the exchanges, not taken for theirs";
    EXPECT_EQ(commandLines(dir.written(0)), (std::vector<std::string>{"rVB030", "VB2B0,BEEF", "VB2AC,CAFE", "VA84C,5",
                                                                      "rvA490", "rVB030", "rVB08C", "rVB070"}));
    EXPECT_NE(run.err.find("VA84C,5"), std::string::npos) << "the echo is on around the code";
    const std::string log = quelt_test::SimDir::readFile(dir.file("LorvexQueltFirmwareUpgrade.log"));
    EXPECT_NE(log.find("ClSerial_Quelt::writeReg"), std::string::npos);
    // Neither code word may appear, in any letter case, in the output, the trace or the log.
    for (const std::string& shown : {run.out, run.err, log}) {
        EXPECT_EQ(lowerCase(shown).find("beef"), std::string::npos) << shown;
        EXPECT_EQ(lowerCase(shown).find("cafe"), std::string::npos) << shown;
    }
}

TEST(QueltFwupgradeConsole, AFailedLineIsReportedAndTheNextLinesStillGo)
{
    const struct {
        const char* ini;
        const char* input;
        const char* err;
    } cases[] = {
        {"error.B2B0=always\n", "!mastercode\nrVB030\n", "!mastercode: the camera answered with an error reply (-6)\n"},
        {"write_refuse_at=1-2\n", "hello\nrVB030\n", "hello: a byte was not accepted in two attempts (-4)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        quelt_test::SimDir dir;
        dir.install(quelt_test::kSimLibrary, quickSimulator + "reg.B030=1E\n" + c.ini);
        const ProgramRun run = runFwupgrade(dir, "console", c.input);
        // A failed line does not change the exit status: its error goes to standard error with the
        // code returned, and the next line is still sent and answered.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, ownText(c.err));
        EXPECT_EQ(run.out, "1E\r\n") << "the failed line printed nothing";
        EXPECT_EQ(commandLines(dir.written(0)).back(), "rVB030");
    }
}

TEST(QueltFwupgradeConsole, EndsAfterItsInputEvenWhileTheCameraKeepsTalking)
{
    quelt_test::SimDir dir;
    // Restart noise every 60 ms for ten minutes, far beyond the test's time-out.
    dir.install(quelt_test::kSimLibrary,
                "restart_noise=noise\\r\\n\nrestart_noise_repeat=10000\nrestart_noise_ms=600000\n");
    const ProgramRun run = runFwupgrade(dir, "console", "!reset\n");
    EXPECT_EQ(run.status, 0);
    // Two noise lines in a row show the console kept reading for a while after its input, then
    // ended anyway.
    EXPECT_NE(run.out.find("noise\r\nnoise\r\n"), std::string::npos);
}

TEST(QueltFwupgradeConsole, WaitsForOneSecondOfSilenceBeforeItEnds)
{
    quelt_test::SimDir dir;
    // The flash result comes 0.6 s after the answer to "ee": within the second of silence.
    dir.install(quelt_test::kSimLibrary, "flash_seconds=0.6\nflash_result=flashed\n");
    const ProgramRun run = runFwupgrade(dir, "console", "hp2e2\nee\n");
    EXPECT_EQ(run.status, 0);
    // All three replies are shown, including the flash result that arrives 0.6 s after the last
    // answer.
    EXPECT_EQ(run.out, "ok\r\nok\r\nflashed\r\n");
}
