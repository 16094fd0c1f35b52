// The update run itself, as both front ends drive it: what the restarted camera says,
// a stop as the jobs end, an image replaced during the run, the checksum file and
// the record's place.
#include "UpdateRun.h"
#include "TestImages.h"

#include "Platform.h"
#include "SimDir.h"
#include "TestPlatform.h"
#include "ThreadStart.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quelt_test::imageDigest;
using quelt_test::imageFor;

// Upper-cases through unsigned char, since std::toupper on a negative char is undefined. It makes
// the upper-case digests that the checksum cases accept.
std::string upperCase(std::string text)
{
    for (char& character : text)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return text;
}

// A sleep hook that returns at once, whatever time is asked for.
void noPause(uint32_t) {}

// Two cameras of their own, to be updated and confirmed: a copy of the library is a
// simulator with a fresh state.
struct FreshPair {
    // The Copy install gives each pair a simulator with its own state. Both ports share the model
    // QBT2048CL, the image is a 4000-byte one for that model, and ini goes after the shared
    // settings.
    explicit FreshPair(const std::string& ini)
    {
        dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\nmodel=QBT2048CL\nports=2\n" + ini,
                    quelt_test::SimDir::Install::Copy);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
        cameras = std::make_unique<ClSerialContainer>(String::String(dir.path().c_str()));
    }

    // Both positions, with confirmation on, so each job is followed by a confirmation of its
    // camera.
    UpdateRunSettings settings() const
    {
        UpdateRunSettings run;
        run.imageFile = dir.file("fw.bin");
        run.positions = {0, 1};
        run.confirm = true;
        return run;
    }

    quelt_test::SimDir dir;
    std::unique_ptr<ClSerialContainer> cameras;
};

// The camera's own pauses (start, restart drain, the retry after a silent restart)
// pass at once, so that a whole update takes well under a second.
class UpdateRunTest : public ::testing::Test {
protected:
    // SetUp puts the hook in for every test, and TearDown takes it out again, so it does not
    // outlive the fixture.
    void SetUp() override { platform::setSleepHook(&noPause); }
    void TearDown() override { platform::setSleepHook(nullptr); }

    // Writes the same 4000-byte image as FreshPair, but into the fixture's own directory and
    // without copying the library.
    void install(const std::string& ini)
    {
        dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\nmodel=QBT2048CL\n" + ini);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
        container = std::make_unique<ClSerialContainer>(String::String(dir.path().c_str()));
    }

    UpdateRunSettings settings(size_t ports) const
    {
        UpdateRunSettings run;
        run.imageFile = dir.file("fw.bin");
        // Positions 0 to ports - 1, in order, so ports = 3 gives {0, 1, 2}.
        for (size_t i = 0; i < ports; ++i)
            run.positions.push_back(static_cast<int32_t>(i));
        return run;
    }

    // Takes events until the run has finished (within a minute); stopAtEnd asks it
    // to stop as soon as every job's last event has been taken.
    static std::vector<RunEvent> drive(UpdateRun& run, bool stopAtEnd = false)
    {
        std::vector<RunEvent> events;
        size_t jobsEnded = 0;
        size_t jobs = 0;
        // jobs counts only the positions that have a job, so the stop waits for every job that
        // exists, not for every outcome.
        for (size_t i = 0; i < run.outcomes().size(); ++i)
            jobs += run.job(i) ? 1 : 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // The deadline keeps a hanging run from stalling the test; the check after the loop then
        // fails.
        while (!run.finished() && std::chrono::steady_clock::now() < deadline) {
            const size_t before = events.size();
            run.takeEvents(events, 250);
            // Only newly taken events are scanned. jobsEnded grows only on a job's End event,
            // because && stops at the first false test. The stop is asked right after the last
            // job's End, which may come before the run has begun confirming.
            for (size_t i = before; i < events.size(); ++i)
                if (events[i].kind == RunEvent::Kind::Job && events[i].job.kind == UpdateEvent::Kind::End &&
                    ++jobsEnded == jobs && stopAtEnd) {
                    EXPECT_EQ(run.requestStop(), UpdateRun::StopReply::Stopping);
                }
        }
        EXPECT_TRUE(run.finished());
        return events;
    }

    std::vector<nlohmann::json> recordLines() const
    {
        // Each line of the record is one JSON object, parsed in file order.
        std::vector<nlohmann::json> lines;
        std::istringstream in(quelt_test::SimDir::readFile(dir.file("record.jsonl")));
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    quelt_test::SimDir dir;
    std::unique_ptr<ClSerialContainer> container;
};

TEST_F(UpdateRunTest, WhatTheRestartedCameraSaysDecidesTheConfirmationAndTheRecord)
{
    const struct {
        const char* what;
        const char* port; // the simulator's settings of this port
        ConfirmResult result;
        const char* after; // nullptr: no answer
        const char* text;  // what both front ends show
    } cases[] = {
        {"confirmed", "serial=SN0\nfirmware_after_restart=2.0.0\n", ConfirmResult::Confirmed, "2.0.0", "done"},
        {"another serial", "serial=SN1\nserial_after_restart=SN9\nfirmware_after_restart=2.0.0\n",
         ConfirmResult::Unconfirmed, "2.0.0", "unconfirmed: serial number SN9 is not SN1"},
        {"another model", "serial=SN2\nmodel_after_restart=QBT4096CL\nfirmware_after_restart=2.0.0\n",
         ConfirmResult::Unconfirmed, "2.0.0", "unconfirmed: model QBT4096CL is not QBT2048CL"},
        {"silent", "serial=SN3\nsilent_after_restart=1\n", ConfirmResult::Unconfirmed, nullptr,
         "unconfirmed: no answer within 1 s of the restart"},
        {"unexpected version", "serial=SN4\nfirmware_after_restart=2.1.0\n", ConfirmResult::UnexpectedVersion, "2.1.0",
         "unexpected version: firmware 2.1.0 is not 2.0.0"},
    };
    // The number of cases gives the number of ports, one per case, in the same order.
    const size_t count = sizeof cases / sizeof cases[0];
    // Builds "ports=5\n[port0]\nserial=SN0\n...", so each case's settings apply only to its own
    // port.
    std::string ini = "ports=" + std::to_string(count) + "\n";
    for (size_t i = 0; i < count; ++i)
        ini += "[port" + std::to_string(i) + "]\n" + cases[i].port;
    install(ini);
    UpdateRunSettings wanted = settings(count);
    wanted.confirm = true;
    // A one-second confirmation wait, so the silent case gives up quickly and its text reads
    // "within 1 s".
    wanted.confirmTimeoutSeconds = 1;
    wanted.expectVersion = "2.0.0";
    wanted.recordFile = dir.file("record.jsonl");
    UpdateRun run(*container, wanted);
    ASSERT_EQ(run.check(), RunRefusal::None) << run.refusalText();
    // check also hashes the image, and the digest must be that of the test image.
    EXPECT_EQ(run.imageDigest(), imageDigest);
    ASSERT_TRUE(run.prepare());
    run.start();
    drive(run);

    const std::vector<nlohmann::json> lines = recordLines();
    ASSERT_EQ(lines.size(), count);
    std::map<std::string, nlohmann::json> bySerial;
    // Lines are matched by serial rather than by their place in the file. The serial recorded is
    // the one read before the update, so the "another serial" case is still found as SN1.
    for (const nlohmann::json& line : lines)
        bySerial[line["serial"]] = line;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].what);
        const PortOutcome& port = run.outcomes()[i];
        // Every job ends "done"; only the confirmation and its text differ between cases.
        EXPECT_EQ(port.statusText(), "done");
        EXPECT_EQ(port.confirm, cases[i].result);
        EXPECT_EQ(port.resultText(), cases[i].text);
        EXPECT_EQ(port.afterRead, cases[i].after != nullptr);
        if (cases[i].after) {
            EXPECT_STREQ(port.after.firmwareVersion.c_str(), cases[i].after);
        }
        // Each camera got the whole image, whatever it answered afterwards.
        EXPECT_EQ(dir.image(static_cast<int>(i)), imageFor("QBT2048CL", 4000));
        const nlohmann::json& line = bySerial["SN" + std::to_string(i)];
        EXPECT_EQ(line["status"], "done");
        // The record has three words for the result: "confirmed", "unexpected_version" and
        // "unconfirmed" for the rest.
        EXPECT_EQ(line["confirm"], cases[i].result == ConfirmResult::Confirmed           ? "confirmed"
                                   : cases[i].result == ConfirmResult::UnexpectedVersion ? "unexpected_version"
                                                                                         : "unconfirmed");
        // Every port starts at firmware 1.0.0 in the record, and firmware_after is null when the
        // camera gave no answer.
        EXPECT_EQ(line["firmware_before"], "1.0.0");
        EXPECT_EQ(line["firmware_after"], cases[i].after ? nlohmann::json(cases[i].after) : nlohmann::json());
        EXPECT_EQ(line["image_sha256"], imageDigest);
        EXPECT_EQ(line["image_size"], 4000);
    }
}

// A stop asked once no job can be stopped any more still ends the wait for the answer.
TEST_F(UpdateRunTest, AStopAsTheLastJobEndsCarriesOverToTheConfirmation)
{
    // One port whose camera does not answer after the restart, so the confirmation would otherwise
    // wait its whole time.
    install("serial=SN1\nsilent_after_restart=1\n");
    UpdateRunSettings wanted = settings(1);
    wanted.confirm = true;
    wanted.confirmTimeoutSeconds = 3600; // only the stop can end the wait within the test's minute
    wanted.recordFile = dir.file("record.jsonl");
    UpdateRun run(*container, wanted);
    ASSERT_EQ(run.check(), RunRefusal::None);
    ASSERT_TRUE(run.prepare());
    run.start();
    // drive asks for the stop right after the job's End event. The run must still finish, and its
    // last event is Finished.
    const std::vector<RunEvent> events = drive(run, true);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, RunEvent::Kind::Finished);
    const PortOutcome& port = run.outcomes().front();
    EXPECT_EQ(port.statusText(), "done");
    EXPECT_FALSE(port.interrupted) << "the job had ended on its own";
    EXPECT_EQ(port.confirm, ConfirmResult::Interrupted);
    EXPECT_EQ(port.resultText(), "unconfirmed: interrupted before the camera answered");
    const std::vector<nlohmann::json> lines = recordLines();
    ASSERT_EQ(lines.size(), 1u);
    // An interrupted confirmation is recorded as "unconfirmed" with no firmware_after, like a
    // silent camera.
    EXPECT_EQ(lines[0]["confirm"], "unconfirmed");
    EXPECT_EQ(lines[0]["firmware_after"], nullptr);
}

// The stop comes at the moment the last job ends, again and again: the run thread is
// then anywhere between the jobs' end and the confirmation's first look, and the stop
// must never be lost there.
TEST_F(UpdateRunTest, AStopAsTheLastJobEndsIsNeverLostWhereverTheRunThreadIs)
{
    // Ten rounds, each with a fresh pair of cameras, so the stop lands at different points of the
    // run thread.
    constexpr size_t rounds = 10;
    for (size_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // A camera of its own each round.
        const FreshPair fresh("silent_after_restart=1\n");
        UpdateRunSettings wanted = fresh.settings();
        wanted.confirmTimeoutSeconds = 3600;
        // The record file lies in the fixture's directory, not the pair's, so it outlives the
        // rounds and gains two lines each round. 2 * (round + 1) shows that it is appended to, not
        // rewritten.
        wanted.recordFile = dir.file("record.jsonl");
        UpdateRun run(*fresh.cameras, wanted);
        ASSERT_EQ(run.check(), RunRefusal::None);
        ASSERT_TRUE(run.prepare());
        run.start();
        drive(run, true);
        ASSERT_TRUE(run.finished());
        for (const PortOutcome& port : run.outcomes())
            EXPECT_EQ(port.confirm, ConfirmResult::Interrupted) << port.name;
        EXPECT_EQ(recordLines().size(), 2 * (round + 1));
    }
}

// The bytes checked are the bytes written, whatever happens to the file meanwhile.
TEST_F(UpdateRunTest, AnImageReplacedAfterTheCheckIsNotWhatReachesTheCamera)
{
    install("serial=SN1\n");
    UpdateRunSettings wanted = settings(1);
    // The pin is the digest of the 4000-byte image that is in the file at check time.
    wanted.expectedSha256 = imageDigest;
    wanted.recordFile = dir.file("record.jsonl");
    UpdateRun run(*container, wanted);
    ASSERT_EQ(run.check(), RunRefusal::None) << run.refusalText();
    // The file changes after check to 5000 bytes and again after prepare to 6000. The camera still
    // gets the 4000 bytes that check read, and the record names their size and digest.
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 5000));
    ASSERT_TRUE(run.prepare());
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 6000));
    run.start();
    drive(run);
    EXPECT_EQ(run.outcomes().front().statusText(), "done");
    EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 4000));
    const std::vector<nlohmann::json> lines = recordLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["image_sha256"], imageDigest);
    EXPECT_EQ(lines[0]["image_size"], 4000);
}

TEST_F(UpdateRunTest, TheChecksumFileBesideTheImageMustAgreeWithItAndWithThePin)
{
    install("");
    // A well-formed digest of 64 'a's that differs from the image's.
    const std::string other(64, 'a');
    const std::string sumsName = dir.file("fw.bin.sha256");
    // The texts quote the file's path as dir.file builds it, and the refusal text is empty when
    // nothing is refused.
    const std::string differs =
        "the image's SHA-256 is " + imageDigest + ", not the " + other + " of " + sumsName + "; nothing was written";
    const std::string malformed =
        sumsName + " is not a checksum file (64 hexadecimal digits, then the image's name); nothing was written";
    const struct {
        const char* what;
        bool present;
        std::string sums;
        std::string pin;
        RunRefusal refusal;
        std::string text;
    } cases[] = {
        {"no checksum file", false, "", "", RunRefusal::None, ""},
        {"text mode", true, imageDigest + "  fw.bin\n", "", RunRefusal::None, ""},
        {"binary marker, CR LF", true, imageDigest + " *fw.bin\r\n", "", RunRefusal::None, ""},
        {"upper-case digits, no line end", true, upperCase(imageDigest) + "  fw.bin", "", RunRefusal::None, ""},
        {"pin and file agree", true, imageDigest + "  fw.bin\n", upperCase(imageDigest), RunRefusal::None, ""},
        {"another digest", true, other + "  fw.bin\n", "", RunRefusal::ChecksumFileDiffers, differs},
        {"pin and file disagree", true, other + "  fw.bin\n", imageDigest, RunRefusal::ChecksumFileDiffers, differs},
        {"digest alone", true, imageDigest + "\n", "", RunRefusal::ChecksumFileMalformed, malformed},
        {"no blank before the name", true, imageDigest + "*fw.bin\n", "", RunRefusal::ChecksumFileMalformed, malformed},
        {"63 digits", true, imageDigest.substr(1) + "  fw.bin\n", "", RunRefusal::ChecksumFileMalformed, malformed},
        {"not hexadecimal", true, "g" + imageDigest.substr(1) + "  fw.bin\n", "", RunRefusal::ChecksumFileMalformed,
         malformed},
        {"two lines", true, imageDigest + "  fw.bin\n" + imageDigest + "  fw.bin\n", "",
         RunRefusal::ChecksumFileMalformed, malformed},
        {"empty", true, "", "", RunRefusal::ChecksumFileMalformed, malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a checksum file. Removing one that is not there just returns an
        // error, which is ignored.
        std::remove(sumsName.c_str());
        if (c.present)
            dir.writeFile("fw.bin.sha256", c.sums);
        UpdateRunSettings wanted = settings(1);
        // An empty pin means none is given, and a pin in upper case still agrees with a lower-case
        // file.
        wanted.expectedSha256 = c.pin;
        UpdateRun run(*container, wanted);
        // Accepted are 64 hexadecimal digits in either case, then a blank, then a second blank or
        // "*", then the name, with an optional LF or CR LF. A file that disagrees is refused even
        // when the pin matches the image, and the text names the file's digest, not the pin.
        EXPECT_EQ(run.check(), c.refusal);
        EXPECT_EQ(run.refusalText(), c.text);
    }
    // check only reads files, so no case reaches a camera.
    EXPECT_TRUE(dir.calls().empty()) << "no port was opened";
}

TEST_F(UpdateRunTest, ARecordThatIsTheImageOrCannotBeAppendedToIsRefusedBeforeTheImageIsRead)
{
    install("");
    // A record path naming the image, even spelt with "/./", or one in a folder that does not
    // exist is refused, and the text keeps the path as given.
    const struct {
        std::string record;
        RunRefusal refusal;
        std::string text;
    } cases[] = {
        {dir.file("fw.bin"), RunRefusal::RecordIsImage,
         "the update record cannot be the image itself: " + dir.file("fw.bin")},
        {dir.path() + "/./fw.bin", RunRefusal::RecordIsImage,
         "the update record cannot be the image itself: " + dir.path() + "/./fw.bin"},
        {dir.file("no-such-folder/record.jsonl"), RunRefusal::RecordUnwritable,
         "the update record cannot be written: " + dir.file("no-such-folder/record.jsonl")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        UpdateRunSettings wanted = settings(1);
        wanted.recordFile = c.record;
        UpdateRun run(*container, wanted);
        EXPECT_EQ(run.check(), c.refusal);
        EXPECT_EQ(run.refusalText(), c.text);
        // imageSize stays -1 because the record is judged before the image is read.
        EXPECT_EQ(run.imageSize(), -1) << "the image was not read";
    }
    // The refused runs leave the image file intact.
    EXPECT_EQ(quelt_test::SimDir::readFile(dir.file("fw.bin")), imageFor("QBT2048CL", 4000));
    EXPECT_TRUE(dir.calls().empty()) << "no port was opened";
}

// Which thread start fails: the n-th from the hook's installation on (0: none).
std::atomic<int> startsSeen{0};
std::atomic<int> failingStart{0};

// Counts each thread start and refuses only the one whose number equals failingStart. Counting
// starts at 1, so failingStart 0 refuses none.
bool startAllowed()
{
    return ++startsSeen != failingStart;
}

// A thread that cannot be had, whichever of the run's it is: two job workers (each
// confirming its camera afterwards), the run thread, or one the front end needs. The run
// does not start, nothing but the identity reads reached a camera and nothing is recorded.
TEST_F(UpdateRunTest, AThreadThatCannotBeHadIsAClearFailureBeforeAnyCameraIsWritten)
{
    // Starts 1 and 2 are the two workers and 3 is the run thread. The front end's thread is asked
    // for last, through the callback passed to start, and only when all three were had.
    const struct {
        const char* what;
        int failing;   // the start that fails; 0: none
        bool frontEnd; // the front end's own thread can be had
        bool started;
    } cases[] = {
        {"the first worker", 1, true, false}, {"the second worker", 2, true, false},
        {"the run thread", 3, true, false},   {"the front end's thread", 0, false, false},
        {"every thread", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FreshPair fresh("");
        UpdateRunSettings wanted = fresh.settings();
        wanted.recordFile = fresh.dir.file("record.jsonl");
        UpdateRun run(*fresh.cameras, wanted);
        ASSERT_EQ(run.check(), RunRefusal::None);
        ASSERT_TRUE(run.prepare());
        // The counters are reset before the hook goes in, so the start numbers count only this
        // run's threads.
        startsSeen = 0;
        failingStart = c.failing;
        // The hook that was in place is put back afterwards, so later cases and tests get their
        // usual thread starts.
        const ThreadStartHook before = setThreadStartHook(&startAllowed);
        bool frontEndAsked = false;
        const bool started = run.start([&] {
            frontEndAsked = true;
            return c.frontEnd;
        });
        setThreadStartHook(before);
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(frontEndAsked, c.failing == 0) << "the front end's thread comes last";
        if (started) {
            drive(run);
        }
        for (int port = 0; port < 2; ++port) {
            SCOPED_TRACE(port);
            // Splits the port's written text on LF and cuts each line at its CR. Every line begins
            // with "rv" exactly when the run did not start, so a failed start wrote nothing but
            // the identity reads.
            const std::vector<std::string> sent = [&] {
                std::vector<std::string> lines;
                std::istringstream in(fresh.dir.written(port));
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line.substr(0, line.find('\r')));
                return lines;
            }();
            const bool onlyReads =
                std::all_of(sent.begin(), sent.end(), [](const std::string& line) { return line.rfind("rv", 0) == 0; });
            EXPECT_EQ(onlyReads, !c.started);
            // Whether the run started or not, each port ends closed.
            EXPECT_EQ(fresh.dir.ops(port).back(), "close");
        }
        // The record is empty unless the run started.
        EXPECT_EQ(quelt_test::SimDir::readFile(fresh.dir.file("record.jsonl")).empty(), !c.started);
    }
}

} // namespace
