// quelt-fwupgrade run as its own process against the camera simulator.
#include "FwupgradeRun.h"

#include "CliOptions.h"
#include "Platform.h"
#include "QueltCli.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace cli_test;

namespace {

const std::vector<std::string> identityReads = {"rvA490", "rvA4B0", "rvA500", "rvA470"};

// Pauses pass at a hundredth of their length: a whole update's ten seconds of them take a tenth.
void hundredthPause(uint32_t ms)
{
    // Installed through platform::setSleepHook in the in-process test and removed after the run,
    // so only that run's pauses shrink; a 1000 ms pause becomes 10 000 microseconds, that is 10
    // ms.
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 10));
}

// An image for the camera QBT2048CL of the given size.
std::string imageFor(size_t size)
{
    // Every byte is 0x5a except the model name; the dry-run test shows that an image holding this
    // name is taken as a primary image for the camera.
    std::string image(size, '\x5a');
    // The name goes at a quarter of the size: for 5000 bytes, at offsets 1250 to 1258.
    image.replace(size / 4, 9, "QBT2048CL");
    return image;
}

} // namespace

TEST(QueltFwupgrade, PortsListsEveryPortByIndexAndName)
{
    quelt_test::SimDir dir;
    // Only the second port gets its own section, so port 0 keeps the simulator's default name and
    // port 1's name is built from the identifier set here.
    dir.install(quelt_test::kSimLibrary, "ports=2\n[port1]\nidentifier=CL1#A\n");
    const ProgramRun text = runFwupgrade(dir, "ports");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, ownText("0: LorvexSim#SimPort0#Port0\n1: LorvexSim#CL1#Port1\n"));
    EXPECT_EQ(text.err, "");

    // With --json the same list comes as a single result object whose "ports" array carries each
    // index with its name.
    const ProgramRun json = runFwupgrade(dir, "--json ports");
    EXPECT_EQ(json.status, 0);
    const std::vector<nlohmann::json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["type"], "result");
    EXPECT_EQ(objects[0]["ok"], true);
    EXPECT_EQ(objects[0]["ports"], nlohmann::json::parse(R"([{"index":0,"name":"LorvexSim#SimPort0#Port0"},
                                                             {"index":1,"name":"LorvexSim#CL1#Port1"}])"));
}

TEST(QueltFwupgrade, CheckPrintsTheCameraFieldsLineOrItsJsonFields)
{
    quelt_test::SimDir dir;
    // The three values set here are the ones the check line prints, in the order model, serial,
    // firmware.
    dir.install(quelt_test::kSimLibrary, "model=QBT2048CL\nfirmware=2.1.0\nserial=SN42\n");
    const ProgramRun text = runFwupgrade(dir, "check");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, ownText("QBT2048CL SN SN42 Firmware 2.1.0\n"));
    EXPECT_EQ(text.err, "");

    const ProgramRun json = runFwupgrade(dir, "--json check");
    EXPECT_EQ(json.status, 0);
    const std::vector<nlohmann::json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u);
    // The JSON result carries the same three fields as the text line, with "done" as its status.
    EXPECT_EQ(objects[0], nlohmann::json::parse(R"({"type":"result","ok":true,"status":"done",
                                                    "model":"QBT2048CL","serial":"SN42","firmware":"2.1.0"})"));
}

TEST(QueltFwupgrade, APortIsChosenByItsExactNameOrByItsIndex)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, "ports=2\n[port1]\nmodel=ZT64000-CL\nserial=SN1\nfirmware=9\n");
    // The same port is chosen twice, once by index and once by its full name, which is quoted
    // because it holds '#' characters.
    for (const char* port : {"1", "'LorvexSim#SimPort1#Port1'"}) {
        SCOPED_TRACE(port);
        const ProgramRun run = runFwupgrade(dir, std::string("--port ") + port + " check");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, ownText("ZT64000-CL SN SN1 Firmware 9\n"));
    }
    // ops(0) is still empty after both runs, so choosing port 1 never opens port 0 on the way.
    EXPECT_TRUE(dir.ops(0).empty()) << "port 0 was never opened";
}

struct ExitCase {
    const char* name;
    // An empty string, unlike nullptr, installs the library with only quickSimulator's settings
    // and one default port.
    const char* ini; // nullptr: no Camera Link library at all
    const char* args;
    int status;
    const char* message;
    // Google Test calls this to show the parameter, so a failing case is reported by its command
    // line.
    friend void PrintTo(const ExitCase& exitCase, std::ostream* out) { *out << exitCase.args; }
};

class CliExitStatus : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CliExitStatus, GoesWithTheWindowsMessageOnStandardErrorAndInTheJsonResult)
{
    const ExitCase& c = GetParam();
    quelt_test::SimDir dir;
    // Every case that has a library starts from quickSimulator's settings, and the case's own
    // lines are added after them.
    if (c.ini)
        dir.install(quelt_test::kSimLibrary, quickSimulator + c.ini);
    // The files that cases may name: other.bin lacks the model name, and map.txt holds a single
    // valid defpix entry.
    dir.writeFile("other.bin", "an image for another camera");
    dir.writeFile("map.txt", "10;20;1\n");

    const ProgramRun text = runFwupgrade(dir, c.args);
    EXPECT_EQ(text.status, c.status);
    // In text mode the message is the only line on standard error, and the exit status is checked
    // against the case's code.
    EXPECT_EQ(text.err, ownText(std::string(c.message) + "\n"));

    const ProgramRun json = runFwupgrade(dir, std::string("--json ") + c.args);
    EXPECT_EQ(json.status, c.status);
    const std::vector<nlohmann::json> objects = jsonLines(json.out);
    // In JSON the last object is the failed result, and its status is the same text as the
    // standard-error message. The exit code does not change with --json.
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back()["type"], "result");
    EXPECT_EQ(objects.back()["ok"], false);
    EXPECT_EQ(objects.back()["status"], c.message);
}

// The lambda names each instance after ExitCase::name, so each name must be unique and a valid
// test name. The codes run 2 (grabber or port), 3 (camera or connection), 4 (camera or image
// refused), 5 (update or defpix not done).
INSTANTIATE_TEST_SUITE_P(
    Failures, CliExitStatus,
    ::testing::Values(
        ExitCase{"NoGrabber", nullptr, "check", 2, "no grabber available"},
        ExitCase{"NoGrabberToList", nullptr, "ports", 2, "no grabber available"},
        ExitCase{"NoSuchPortIndex", "", "--port 1 check", 2, "no such port: 1"},
        ExitCase{"NoSuchPortNamePrefix", "", "--port LorvexSim#SimPort0 update x.bin", 2,
                 "no such port: LorvexSim#SimPort0"},
        ExitCase{"NoCamera", "camera=silent\n", "check", 3, "no camera found"},
        ExitCase{"NoConnection", "init_fail_at=all\n", "check", 3, "can not establish connection to camera"},
        ExitCase{"ErrorReplyOnUpdate", "model=QBT2048CL\nerror.A4B0=always\n", "update x.bin", 3,
                 "can not establish connection to camera"},
        ExitCase{"NoValidCamera", "model=LQ2048-CL\n", "update x.bin", 4, "no valid camera found"},
        ExitCase{"DryRunRefusesTheImage", "model=QBT2048CL\n", "update --dry-run other.bin", 4, "invalid_file"},
        ExitCase{"DryRunCannotOpenTheImage", "model=QBT2048CL\n", "update --dry-run missing.bin", 4,
                 "file_open_failed"},
        ExitCase{"UpdateEndsWithoutDone", "model=QBT2048CL\n", "update missing.bin", 5, "file_open_failed"},
        ExitCase{"DefpixNoGrabber", nullptr, "defpix map.txt", 2, "no grabber available"},
        ExitCase{"DefpixNoCamera", "camera=silent\n", "defpix map.txt", 3, "no camera found"},
        ExitCase{"DefpixFileNotFound", "model=QBT2048CL\n", "defpix missing.txt", 5, "file not found"},
        ExitCase{"ConsoleNoSuchPort", "", "--port 2 console", 2, "no such port: 2"},
        ExitCase{"ConsoleNoConnection", "init_fail_at=all\n", "console", 3, "can not establish connection to camera"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueltFwupgrade, UsageErrorsExitWithOneAndTouchNoPort)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary);
    // Each command line is a usage error: a missing or extra argument, an unknown option, an
    // option in the wrong place, or an empty file name.
    for (const char* args :
         {"", "check extra", "update", "--bogus check", "ports --dry-run", "defpix", "defpix ''", "console extra"}) {
        SCOPED_TRACE(args);
        const ProgramRun run = runFwupgrade(dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
    // calls() is still empty after all eight runs, so usage errors are found before the Camera
    // Link library is used at all.
    EXPECT_TRUE(dir.calls().empty());
}

TEST(QueltFwupgrade, HelpListsTheExitStatusesAndVersionIsTheProgramsVersion)
{
    // No library is installed, so --help and --version must not need one.
    quelt_test::SimDir dir;
    const ProgramRun help = runFwupgrade(dir, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* text :
         {"ports", "check", "update", "--dry-run", "defpix", "console", "!reset", "!mastercode", "--port", "--json",
          "--trace", "5  the update ended with any status but \"done\", or defpix"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    const ProgramRun version = runFwupgrade(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, ownText("1.1.0\n"));
}

TEST(QueltFwupgrade, DryRunReportsTheImageKindAndSendsNothingButTheIdentityReads)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, "model=QBT2048CL\n");
    dir.writeFile("fw.bin", "header QBT2048CL body");
    dir.writeFile("secondary.bin", "an image for another camera");
    for (const char* image : {"fw.bin", "secondary.bin"}) {
        SCOPED_TRACE(image);
        const ProgramRun run = runFwupgrade(dir, std::string("update --dry-run ") + image);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, ownText(std::string(image) == "fw.bin" ? "primary\n" : "secondary\n"));
    }
    // dir.written(0) holds what both dry runs wrote, so the expected list is the four identity
    // reads once for each image.
    std::vector<std::string> twice = identityReads;
    twice.insert(twice.end(), identityReads.begin(), identityReads.end());
    EXPECT_EQ(commandLines(dir.written(0)), twice) << "no S, no hp2e2, no block";
    EXPECT_EQ(dir.ops(0).back(), "close");
    // No image reached the camera, and the port was closed at the end of each dry run.
    EXPECT_FALSE(dir.hasImage(0));
}

TEST(QueltFwupgrade, TraceSendsTheLogAndThePortEchoToStandardErrorLeavingTheDataAlone)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, "model=QBT2048CL\n");
    // No serial or firmware is set in the ini, so the simulator's defaults SN000001 and 1.0.0
    // appear on the check line.
    const ProgramRun run = runFwupgrade(dir, "--trace check");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, ownText("QBT2048CL SN SN000001 Firmware 1.0.0\n"));
    // The trace goes to standard error only: the log line, the written command and the received
    // reply are all there, and standard output stays the same as without --trace.
    EXPECT_NE(run.err.find("INFO ClSerial.cpp ClSerial::ClSerial : load dll"), std::string::npos);
    EXPECT_NE(run.err.find("rvA490\r\n"), std::string::npos) << "the written bytes echoed";
    EXPECT_NE(run.err.find("QBT2048CL\r\n"), std::string::npos) << "the received bytes echoed";
}

TEST(QueltFwupgrade, AFailedUpdateInJsonReportsItsStatusesLogsTheModelAndEndsWithTheResult)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, "model=QBT2048CL\nserial=SN42\n");
    const ProgramRun run = runFwupgrade(dir, "--json update missing.bin");
    EXPECT_EQ(run.status, 5);
    const std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_GE(objects.size(), 3u);
    std::vector<std::string> statuses;
    // Every object except the last must be either a status change or a progress report with a
    // numeric percent.
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        if (objects[i]["type"] == "status") {
            statuses.push_back(objects[i]["status"]);
        } else {
            EXPECT_EQ(objects[i]["type"], "progress");
            EXPECT_TRUE(objects[i]["percent"].is_number());
        }
    }
    ASSERT_GE(statuses.size(), 2u);
    // The first status reported may be "idle" or "init", depending on when the first look at the
    // job falls.
    EXPECT_TRUE(statuses.front() == "idle" || statuses.front() == "init") << statuses.front();
    EXPECT_EQ(statuses.back(), "file_open_failed");
    // Statuses are reported only when they change, so no two in a row are equal.
    for (size_t i = 1; i < statuses.size(); ++i)
        EXPECT_NE(statuses[i], statuses[i - 1]) << "a status is sent when it changes";
    EXPECT_EQ(objects.back(), nlohmann::json::parse(R"({"type":"result","ok":false,"status":"file_open_failed",
                                                        "model":"QBT2048CL","serial":"SN42","firmware":"1.0.0"})"));

    // The run also writes a log file in the directory, naming the model and the final status.
    const std::string log = quelt_test::SimDir::readFile(dir.file("LorvexQueltFirmwareUpgrade.log"));
    EXPECT_NE(log.find(" INFO DFormMain TForm1::Button2Click : QBT2048CL\r\n"), std::string::npos);
    EXPECT_NE(log.find(" : file_open_failed\r\n"), std::string::npos);
    EXPECT_EQ(dir.ops(0).back(), "close") << "the job closes the port it was handed";
}

TEST(QueltFwupgrade, AWholeUpdateOffATerminalPrintsProgressLinesAndEndsWithDone)
{
    quelt_test::SimDir dir;
    // A wire slow enough that the upload spans several looks at the job.
    dir.install(quelt_test::kSimLibrary, "model=QBT2048CL\nbaud=230400\n");
    std::string image(40000, '\x5a');
    image.replace(1000, 9, "QBT2048CL");
    dir.writeFile("fw.bin", image);

    const ProgramRun run = runFwupgrade(dir, "update fw.bin");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Any CR not followed by LF would be a line redrawn in place; with output going to a pipe each
    // report must be a line of its own.
    EXPECT_FALSE(std::regex_search(run.out, std::regex("\r(?!\n)"))) << "no redraws off a terminal";
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "QBT2048CL SN SN000001 Firmware 1.0.0 Lorvex Quelt camera simulator");
    EXPECT_EQ(lines.back(), "done");

    // A progress line is the status, a bar of 20 '#' or '-' characters, and the percent with one
    // decimal, such as "upload [#######-------------] 37.5%".
    const std::regex progressLine(R"((.+) \[[#-]{20}\] (\d+\.\d)%)");
    std::string lastStatus;
    int lastTens = -1;
    double lastPercent = 0.0;
    bool sawUpload = false;
    // The lines between the identity line and the final "done" must all be progress lines.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, progressLine)) << lines[i];
        const std::string status = match[1];
        const double percent = std::stod(match[2]);
        // The tens digit of the percent, for example 3 for 37.5%. A new line is printed only when
        // the status or this digit changes.
        const int tens = static_cast<int>(percent / 10.0);
        EXPECT_TRUE(status != lastStatus || tens != lastTens) << "repeated line: " << lines[i];
        if (status == "upload") {
            sawUpload = true;
            EXPECT_GE(percent, lastPercent) << lines[i];
            lastPercent = percent;
        }
        lastStatus = status;
        lastTens = tens;
    }
    EXPECT_TRUE(sawUpload);
    // The line before the final "done" shows a full bar at 100.0%.
    EXPECT_EQ(lines[lines.size() - 2], "done [####################] 100.0%");
    EXPECT_EQ(dir.image(0), image) << "the camera received the whole image";
}

TEST(QueltFwupgrade, ASuccessfulUpdateInJsonSendsStatusesAndProgressThenTheResultWithTheCamerasIdentity)
{
    // In this process, so that the sequence's pauses can be shortened.
    quelt_test::SimDir dir;
    // timeout_scale=0.01 shortens the simulator's own waits, and hundredthPause shortens the
    // program's; together a whole update takes a fraction of a second.
    dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\nmodel=QBT2048CL\nserial=SN42\nfirmware=2.1.0\n");
    const std::string image = imageFor(5000);
    dir.writeFile("fw.bin", image);
    const std::string path = dir.path();
    const std::string file = dir.file("fw.bin");
    // argv has six entries, which is the count passed to parseCommandLine.
    const char* argv[] = {"quelt-fwupgrade", "--clserial-path", path.c_str(), "--json", "update", file.c_str()};
    CliOptions options;
    // parseCommandLine returns a value only on error, so an empty result means the options were
    // accepted.
    ASSERT_FALSE(parseCommandLine(6, argv, options).has_value());
    platform::setSleepHook(hundredthPause);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = QueltCli(options, in, out, err, false).run();
    // The hook is removed so that later tests in this process get real pauses again.
    platform::setSleepHook(nullptr);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.str(), "");
    // A string stream, not a text-mode standard output: its lines end in LF everywhere.
    const std::vector<nlohmann::json> objects = jsonLines(ownText(out.str()));
    ASSERT_GE(objects.size(), 3u);
    std::vector<std::string> statuses;
    std::vector<nlohmann::json> progress;
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        if (objects[i]["type"] == "status")
            statuses.push_back(objects[i]["status"]);
        else if (objects[i]["type"] == "progress")
            progress.push_back(objects[i]);
        else
            ADD_FAILURE() << objects[i].dump();
    }
    // Every change of status is reported once and in order, however short the step.
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"init", "load", "upload", "flash... please wait!", "reboot", "done"}));
    // Percent and bytes_sent never go down from one report to the next, and the last report shows
    // the whole image as sent.
    ASSERT_GE(progress.size(), 2u);
    for (size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i]["percent"], progress[i - 1]["percent"]) << progress[i].dump();
        EXPECT_GE(progress[i]["bytes_sent"], progress[i - 1]["bytes_sent"]) << progress[i].dump();
    }
    EXPECT_EQ(progress.back()["percent"], 100.0);
    EXPECT_EQ(progress.back()["bytes_total"], image.size());
    EXPECT_EQ(progress.back()["bytes_sent"], image.size());
    // The digest was taken with another tool from the same bytes.
    EXPECT_EQ(objects.back(),
              nlohmann::json::parse(R"({"type":"result","ok":true,"status":"done","model":"QBT2048CL","serial":"SN42",
                                        "firmware":"2.1.0",
                                        "image_sha256":"54baddc803608aa4495ebc38a487a2771f1cbaa314c05fc68749063bc690fdb8"})"));
    // The simulator's port 0 holds exactly the image that was written.
    EXPECT_EQ(dir.image(0), image);
}
