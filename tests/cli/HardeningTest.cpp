// quelt-fwupgrade against hostile surroundings: files that are no files, closed
// streams, readers that go away, interrupts, and a misbehaving serial library.
// Every run has a deadline: a hang is a failure, never a stuck test.
#include "FileSizeLimit.h"
#include "FwupgradeRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

extern char** environ;

using namespace cli_test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int deadlineSeconds = 60;

// runFwupgrade with a deadline: the program is killed when it has not ended by then.
// args come last, so that they may close or redirect the standard streams themselves.
ProgramRun runBounded(const quelt_test::SimDir& dir, const std::string& args, const std::string& input = "")
{
    dir.writeFile("cli.in", input);
    const std::string folder =
        args.find("--clserial-path") == std::string::npos ? "--clserial-path '" + dir.path() + "' " : "";
    const std::string command = "cd '" + dir.path() + "' && >cli.out 2>cli.err <cli.in timeout -s KILL " +
                                std::to_string(deadlineSeconds) + " '" QUELT_FWUPGRADE_PATH "' " + folder + args;
    const int raw = std::system(command.c_str());
    ProgramRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = quelt_test::SimDir::readFile(dir.file("cli.out"));
    run.err = quelt_test::SimDir::readFile(dir.file("cli.err"));
    return run;
}

// The program as a child whose standard output we read as it comes, and can signal.
class RunningProgram {
public:
    RunningProgram(const quelt_test::SimDir& dir, const std::string& args)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string command = "cd '" + dir.path() + "' && exec '" QUELT_FWUPGRADE_PATH "' --clserial-path '" +
                                    dir.path() + "' " + args + " 2>cli.err </dev/null";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        out = ends[0];
        deadline = Clock::now() + std::chrono::seconds(deadlineSeconds);
    }

    ~RunningProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }

    // Reads until the output holds text; false at the end of the output or the deadline.
    bool waitFor(const std::string& text)
    {
        return waitUntil([&text](const std::string& output) { return output.find(text) != std::string::npos; });
    }

    bool waitUntil(const std::function<bool(const std::string&)>& seen)
    {
        while (!seen(output))
            if (!readSome())
                return false;
        return true;
    }

    void signal(int number) { kill(pid, number); }

    // Makes the output pipe small and waits, reading nothing, until the program is stuck
    // writing to it: a short line is written whole or not at all, so the pipe stops growing
    // somewhat short of full.
    bool fillOutput()
    {
        const int size = fcntl(out, F_SETPIPE_SZ, 4096);
        int waiting = 0;
        int before = -1;
        while (size > 0 && Clock::now() < deadline) {
            if (ioctl(out, FIONREAD, &waiting) != 0)
                return false;
            if (waiting >= size - 1024 && waiting == before)
                return true;
            before = waiting;
            usleep(300000);
        }
        return false;
    }

    // Waits, reading nothing, until the program has ended or the time has passed; true
    // when it ended. finish then gives its status.
    bool endsWithin(std::chrono::milliseconds time)
    {
        const auto until = Clock::now() + time;
        int raw = 0;
        pid_t ended = 0;
        while ((ended = waitpid(pid, &raw, WNOHANG)) == 0 && Clock::now() < until)
            usleep(20000);
        if (ended != pid)
            return false;
        pid = -1;
        endedStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return true;
    }

    // Reads to the end and returns the exit status; -1 when it had to be killed at the deadline.
    int finish()
    {
        if (pid < 0)
            return endedStatus;
        while (readSome()) {
        }
        if (Clock::now() >= deadline)
            kill(pid, SIGKILL);
        int raw = 0;
        waitpid(pid, &raw, 0);
        pid = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    std::string output;

private:
    bool readSome()
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched{out, POLLIN, 0};
        if (left <= 0 || poll(&watched, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t size = read(out, buffer, sizeof buffer);
        if (size <= 0)
            return false;
        output.append(buffer, static_cast<size_t>(size));
        return true;
    }

    pid_t pid = -1;
    int out = -1;
    int endedStatus = -1;
    Clock::time_point deadline;
};

std::string logOf(const quelt_test::SimDir& dir)
{
    return quelt_test::SimDir::readFile(dir.file("LorvexQueltFirmwareUpgrade.log"));
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int count(const std::string& text, const std::string& part)
{
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

// An image for the camera of the simulator's default settings, big enough to take a while on a slow wire.
std::string imageFor(const std::string& model, size_t size)
{
    std::string image = model;
    while (image.size() < size)
        image += static_cast<char>('0' + image.size() % 10);
    return image;
}

const std::string qbtCamera = "model=QBT2048CL\n";

} // namespace

TEST(Hardening, FilesThatAreNoRegularFilesAreRefusedWithoutBlockingAndNothingIsWritten)
{
    struct Case {
        const char* what;
        const char* args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"a directory as the defect map", "defpix odd", 5, "file open failed"},
        {"a FIFO as the defect map", "defpix fifo", 5, "file open failed"},
        {"a missing defect map", "defpix missing", 5, "file not found"},
        {"a directory as the image", "update odd", 5, "file_open_failed"},
        {"a FIFO as the image", "update fifo", 5, "file_open_failed"},
        {"a FIFO as the image of a dry run", "update --dry-run fifo", 4, "file_open_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir dir;
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
        std::filesystem::create_directory(dir.file("odd"));
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        const ProgramRun run = runBounded(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        for (const std::string& line : commandLines(dir.written(0)))
            EXPECT_TRUE(line.rfind("rv", 0) == 0) << "only identity reads may reach the camera: " << line;
        EXPECT_EQ(dir.ops(0).back(), "close");
    }
}

TEST(Hardening, AnUpdateRecordThatIsNoRegularFileIsRefusedWithoutBlocking)
{
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"history fifo", "the update record cannot be read: fifo"},
        {"update --record fifo fw.bin", "the update record cannot be written: fifo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        quelt_test::SimDir dir;
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        const ProgramRun run = runBounded(dir, c.args);
        EXPECT_EQ(run.status, 10);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(dir.calls().empty()) << "no camera was touched";
    }
}

TEST(Hardening, SettingsOrLogThatAreNoRegularFilesAreLeftAloneAndTheProgramEnds)
{
    {
        SCOPED_TRACE("settings file is a directory");
        quelt_test::SimDir dir;
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
        std::filesystem::create_directory(dir.file("LorvexQueltFirmwareUpgrade.ini"));
        const ProgramRun run = runBounded(dir, "console", "!mastercode\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(contains(run.out, "Modelname QBT2048CL")) << run.out;
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("LorvexQueltFirmwareUpgrade.ini")));
        EXPECT_TRUE(contains(logOf(dir), "no readable file"));
    }
    {
        SCOPED_TRACE("log is a FIFO");
        quelt_test::SimDir dir;
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
        ASSERT_EQ(mkfifo(dir.file("LorvexQueltFirmwareUpgrade.log").c_str(), 0600), 0);
        EXPECT_EQ(runBounded(dir, "--version").status, 0);
        const ProgramRun check = runBounded(dir, "check");
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out, "QBT2048CL SN SN000001 Firmware 1.0.0\n");
    }
}

TEST(Hardening, ClosedStandardStreamsNeverLetOurOutputIntoTheLog)
{
    quelt_test::SimDir dir;
    dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
    const ProgramRun closedOut = runBounded(dir, "check >&-");
    EXPECT_EQ(closedOut.status, 6) << "a failed write to standard output is an error";
    EXPECT_TRUE(contains(closedOut.err, "standard output: write failed")) << closedOut.err;
    const ProgramRun closedErr = runBounded(dir, "--port 5 check 2>&-");
    EXPECT_EQ(closedErr.status, 2);
    const std::string log = logOf(dir);
    EXPECT_FALSE(contains(log, "SN000001 Firmware")) << log;
    EXPECT_FALSE(contains(log, "no such port")) << log;
    EXPECT_TRUE(contains(log, "* end"));
}

TEST(Hardening, EmptyOrWrongArgumentsAreUsageErrorsOrSaySo)
{
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"--port '' check", 1, "PORT must not be empty"},
        {"update ''", 1, "FILE must not be empty"},
        {"defpix ''", 1, "FILE must not be empty"},
        {"update --expect-version '' fw.bin", 1, "V must not be empty"},
        {"update --record '' fw.bin", 1, "RECORD must not be empty"},
        {"--clserial-path nowhere ports", 2, "no such folder: nowhere"},
        {"--clserial-path clsersim.ini check", 2, "not a folder: clsersim.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        quelt_test::SimDir dir;
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
        const ProgramRun run = runBounded(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(dir.ops(0).empty()) << "no port may be touched";
    }
}

TEST(Hardening, AReaderThatGoesAwayDoesNotStopTheUpdate)
{
    quelt_test::SimDir dir;
    dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 20000));
    // head ends after the first line; the update must carry on to "done" all the same.
    const std::string command = "cd '" + dir.path() +
                                "' && { timeout -s KILL 60 '" QUELT_FWUPGRADE_PATH
                                "' --clserial-path . update fw.bin 2>cli.err; echo $? >status; } | head -n 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string err = quelt_test::SimDir::readFile(dir.file("cli.err"));
    EXPECT_EQ(quelt_test::SimDir::readFile(dir.file("status")), "6\n");
    EXPECT_TRUE(contains(err, "standard output: write failed")) << err;
    EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 20000));
    const std::string log = logOf(dir);
    EXPECT_TRUE(contains(log, "QueltFirmwareUpdate::setStatus : done")) << log;
    EXPECT_TRUE(contains(log, "* end"));
    EXPECT_EQ(dir.ops(0).back(), "close");
}

TEST(Hardening, AnInterruptDuringTheBlocksLeavesUpdateModeAndEndsWith130)
{
    // A hang-up (a closed terminal or connection) is a termination request.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        quelt_test::SimDir dir;
        // A slow wire keeps the blocks going for longer than the test needs.
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera + "baud=115200\n");
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 200000));
        RunningProgram program(dir, "--json update fw.bin");
        // Once a block was taken, the camera is in update mode for sure.
        const std::regex sentSome("\"percent\":[1-9]");
        ASSERT_TRUE(program.waitUntil([&sentSome](const std::string& output) {
            return std::regex_search(output, sentSome);
        })) << program.output;
        program.signal(number);
        EXPECT_EQ(program.finish(), 130);
        const std::vector<std::string> sent = commandLines(dir.written(0));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "x");
        EXPECT_EQ(dir.ops(0).back(), "close");
        EXPECT_TRUE(contains(program.output, "\"type\":\"result\",\"ok\":false,\"status\":\"failed\""))
            << program.output;
        const std::string log = logOf(dir);
        EXPECT_TRUE(contains(log, "update interrupted"));
        EXPECT_TRUE(contains(log, "QueltFirmwareUpdate::setStatus : failed"));
        EXPECT_TRUE(contains(log, "* end"));
    }
}

// The second interrupt does not wait for a camera writing its flash (here one that never
// ends), yet every camera's record line, the JSON result and the log's end are written.
TEST(Hardening, AfterEeTheFirstInterruptOnlyWarnsAndTheSecondEndsAtOnce)
{
    const struct {
        const char* what;
        std::string ini;
        const char* args;
        int signal;
        int signals;
        int status;
        std::vector<std::string> records; // per port, in port order
    } cases[] = {
        {"once", qbtCamera + "flash_seconds=2\n", "--json update --record record.jsonl fw.bin", SIGINT, 1, 0, {"done"}},
        {"twice",
         qbtCamera + "flash_silent=1\n",
         "--json update --record record.jsonl fw.bin",
         SIGINT,
         2,
         130,
         {"interrupted"}},
        {"three termination requests",
         qbtCamera + "flash_silent=1\n",
         "--json update --record record.jsonl fw.bin",
         SIGTERM,
         3,
         130,
         {"interrupted"}},
        {"twice, the other camera done",
         qbtCamera + "ports=2\nflash_silent=1\n[port1]\nflash_silent=0\n",
         "--json --all-ports update --record record.jsonl fw.bin",
         SIGINT,
         2,
         130,
         {"interrupted", "done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir dir;
        dir.install("clsersim.so", c.ini);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
        RunningProgram program(dir, c.args);
        if (c.records.size() > 1) {
            ASSERT_TRUE(program.waitFor("\"status\":\"done\",\"port\"")) << program.output;
        }
        ASSERT_TRUE(program.waitFor("flash... please wait!")) << program.output;
        const auto asked = Clock::now();
        for (int sent = 0; sent < c.signals; ++sent) {
            // The notice shows the first interrupt was taken before the next one comes.
            for (int look = 0;
                 sent > 0 && look < 100 && !contains(quelt_test::SimDir::readFile(dir.file("cli.err")), "flash");
                 ++look)
                usleep(20000);
            program.signal(c.signal);
        }
        EXPECT_EQ(program.finish(), c.status);
        if (c.signals > 1) {
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5)) << "the second interrupt ends it at once";
        } else {
            EXPECT_EQ(commandLines(dir.written(0)).back(), "vc8f3");
        }
        EXPECT_TRUE(contains(quelt_test::SimDir::readFile(dir.file("cli.err")), "the camera is writing its flash"));
        EXPECT_TRUE(contains(program.output, "\"type\":\"result\"")) << program.output;
        EXPECT_TRUE(contains(logOf(dir), "* end"));
        const std::string record = quelt_test::SimDir::readFile(dir.file("record.jsonl"));
        EXPECT_EQ(count(record, "\n"), static_cast<int>(c.records.size())) << record;
        for (size_t port = 0; port < c.records.size(); ++port)
            EXPECT_TRUE(std::regex_search(record, std::regex("\"port\":\"[^\"]*" + std::to_string(port) +
                                                             "\"[^\\n]*\"status\":\"" + c.records[port] + "\"")))
                << port << ": " << record;
    }
}

// Two cameras side by side: what one interrupt does to each depends on how far each got.
TEST(Hardening, AnInterruptStopsEveryCameraStillSendingBlocks)
{
    const struct {
        const char* what;
        std::string ini;
        // Seen on standard output before the interrupt.
        std::vector<std::string> before;
        std::vector<std::string> lastCommands; // per port
        std::vector<std::string> results;      // per port
    } cases[] = {
        {"both sending blocks",
         cli_test::quickSimulator + "ports=2\nmodel=QBT2048CL\nbaud=115200\n",
         {"\"percent\":[1-9][^\\n]*\"index\":0\\}", "\"percent\":[1-9][^\\n]*\"index\":1\\}"},
         {"x", "x"},
         {"failed", "failed"}},
        {"one writing its flash",
         "ports=2\nmodel=QBT2048CL\nflash_seconds=2\n[port1]\nbaud=19200\n",
         {"\"status\":\"flash... please wait!\"[^\\n]*\"index\":0\\}", "\"percent\":[1-9][^\\n]*\"index\":1\\}"},
         {"vc8f3", "x"},
         {"done", "failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir dir;
        dir.install("clsersim.so", c.ini);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", c.lastCommands[0] == "x" ? 200000 : 20000));
        RunningProgram program(dir, "--json --all-ports update fw.bin");
        for (const std::string& seen : c.before) {
            const std::regex pattern(seen);
            ASSERT_TRUE(program.waitUntil([&pattern](const std::string& output) {
                return std::regex_search(output, pattern);
            })) << seen
                << "\n"
                << program.output;
        }
        program.signal(SIGINT);
        EXPECT_EQ(program.finish(), 130) << "an interrupted camera is the worst outcome";
        const bool flashing = c.lastCommands[0] != "x";
        EXPECT_EQ(contains(quelt_test::SimDir::readFile(dir.file("cli.err")), "the camera is writing its flash"),
                  flashing);
        for (int port = 0; port < 2; ++port) {
            SCOPED_TRACE(port);
            const std::vector<std::string> sent = commandLines(dir.written(port));
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back(), c.lastCommands[static_cast<size_t>(port)]);
            EXPECT_EQ(dir.ops(port).back(), "close");
            EXPECT_TRUE(contains(program.output,
                                 "\"index\":" + std::to_string(port) +
                                     ",\"ok\":" + (c.results[static_cast<size_t>(port)] == "done" ? "true" : "false") +
                                     ",\"status\":\"" + c.results[static_cast<size_t>(port)] + "\""))
                << program.output;
        }
        const std::string log = logOf(dir);
        EXPECT_TRUE(contains(log, "update interrupted"));
        EXPECT_TRUE(contains(log, "* end"));
    }
}

// Before any camera is written the run simply ends: nothing but identity reads reach it.
TEST(Hardening, AnInterruptDuringTheIdentityCheckEndsWith130AndWritesNoCamera)
{
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        quelt_test::SimDir dir;
        // A slow wire keeps the identity check going for a while.
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera + "baud=1200\n");
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
        RunningProgram program(dir, "--json update --record record.jsonl fw.bin");
        // The port is opened once the interrupts are watched.
        for (int look = 0; look < 250 && commandLines(dir.written(0)).empty(); ++look)
            usleep(20000);
        ASSERT_FALSE(commandLines(dir.written(0)).empty());
        program.signal(number);
        EXPECT_EQ(program.finish(), 130) << program.output;
        for (const std::string& line : commandLines(dir.written(0)))
            EXPECT_TRUE(line.rfind("rv", 0) == 0) << "only identity reads may reach the camera: " << line;
        EXPECT_EQ(dir.ops(0).back(), "close");
        EXPECT_TRUE(contains(program.output, "\"ok\":false,\"status\":\"interrupted\"")) << program.output;
        EXPECT_TRUE(contains(logOf(dir), "* end"));
        const std::string record = quelt_test::SimDir::readFile(dir.file("record.jsonl"));
        EXPECT_EQ(count(record, "\n"), 1) << record;
        EXPECT_TRUE(contains(record, "\"status\":\"interrupted\"")) << record;
    }
}

// Nobody reads standard output for a while: the interrupt still stops every camera at
// once, and the output catches up when it is read again.
TEST(Hardening, AnInterruptIsTakenAtOnceWhileStandardOutputIsBlocked)
{
    constexpr int ports = 4;
    quelt_test::SimDir dir;
    dir.install("clsersim.so",
                cli_test::quickSimulator + qbtCamera + "ports=" + std::to_string(ports) + "\nbaud=115200\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 200000));
    RunningProgram program(dir, "--json --all-ports update fw.bin");
    ASSERT_TRUE(program.fillOutput());
    program.signal(SIGINT);
    const auto allStopped = [&dir] {
        for (int port = 0; port < ports; ++port) {
            const std::vector<std::string> sent = commandLines(dir.written(port));
            if (sent.empty() || sent.back() != "x")
                return false;
        }
        return true;
    };
    // Far longer than the stop takes, far shorter than the blocks.
    for (int look = 0; look < 250 && !allStopped(); ++look)
        usleep(20000);
    EXPECT_TRUE(allStopped()) << "the interrupt waited behind the output";
    EXPECT_EQ(program.finish(), 130);
    for (int port = 0; port < ports; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(commandLines(dir.written(port)).back(), "x");
        EXPECT_TRUE(
            contains(program.output, "\"index\":" + std::to_string(port) + ",\"ok\":false,\"status\":\"failed\""))
            << program.output;
    }
}

// The disk fills up during the update (a file size limit the program inherits): the
// record's check at the start passed, its line does not fit at the end and is taken back
// whole: no fragment is left for the next line to be glued onto.
TEST(Hardening, ARecordLineThatDoesNotFitAfterTheUpdateEndsWith10)
{
    const struct {
        const char* args;
        int ports;
    } cases[] = {
        {"update --record record.jsonl fw.bin", 1},
        {"--all-ports update --record record.jsonl fw.bin", 2},
        {"--json --all-ports update --record record.jsonl fw.bin", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const bool json = contains(c.args, "--json");
        quelt_test::SimDir dir;
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera + "ports=" + std::to_string(c.ports) + "\n");
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
        // Every other file of the run stays far below this size; the record is at it.
        const std::string earlier = std::string(255, 'r') + "\n";
        std::string filler;
        while (filler.size() < 512 * 1024)
            filler += earlier;
        dir.writeFile("record.jsonl", filler);
        ProgramRun run;
        {
            FileSizeLimit limit(filler.size() + 16);
            ASSERT_TRUE(limit.active);
            run = runBounded(dir, c.args);
        }
        EXPECT_EQ(run.status, 10) << run.err;
        EXPECT_TRUE(contains(run.err, "the update record could not be written: record.jsonl")) << run.err;
        EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 3000)) << "the camera was updated all the same";
        EXPECT_EQ(quelt_test::SimDir::readFile(dir.file("record.jsonl")), filler) << "a torn line was left";
        if (json) {
            EXPECT_EQ(count(run.out, "\"record_written\":false"), c.ports) << run.out;
        }
    }
}

// The camera is written and restarting: an interrupt ends the wait for its answer, not the record.
TEST(Hardening, AnInterruptWhileWaitingForTheRestartedCameraEndsWith130AndStillRecords)
{
    quelt_test::SimDir dir;
    dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera + "silent_after_restart=1\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
    // Far beyond the test's deadline: only the interrupt can end the wait in time.
    RunningProgram program(dir, "--json update --confirm --confirm-timeout 3600 --record record.jsonl fw.bin");
    ASSERT_TRUE(program.waitFor("\"status\":\"done\"")) << program.output;
    program.signal(SIGINT);
    EXPECT_EQ(program.finish(), 130);
    EXPECT_TRUE(contains(program.output, "\"result\":\"unconfirmed\"")) << program.output;
    EXPECT_TRUE(contains(program.output, "\"reason\":\"interrupted before the camera answered\"")) << program.output;
    const nlohmann::json line = nlohmann::json::parse(quelt_test::SimDir::readFile(dir.file("record.jsonl")));
    EXPECT_EQ(line["status"], "done");
    EXPECT_EQ(line["confirm"], "unconfirmed");
    EXPECT_EQ(line["firmware_after"], nullptr);
    EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 3000));
}

// A vendor library that lies: every entry ends with a clear outcome well inside the deadline.
TEST(Hardening, AHostileLibraryNeverHangsOrCrashesTheProgram)
{
    struct Case {
        const char* what;
        const char* ini;
        const char* args;
        const char* input;
        int status;
        std::function<void(const quelt_test::SimDir&, const ProgramRun&)> check;
    };
    const std::string unterminated = "texts_unterminated=1\nidentifier=" + std::string(3000, 'I') + "\n";
    const Case cases[] = {
        {"2^32-1 ports", "ports_claimed=4294967295\n", "ports", "", 0,
         [](const quelt_test::SimDir& dir, const ProgramRun& run) {
             EXPECT_EQ(linesOf(run.out).size(), 256u);
             EXPECT_TRUE(contains(logOf(dir), "claims 4294967295 ports; only the first 256 are used"));
         }},
        {"2^31-1 ports, the real one checked", "ports_claimed=2147483647\n", "check", "", 0,
         [](const quelt_test::SimDir&, const ProgramRun& run) {
             EXPECT_EQ(run.out, "QBT2048CL SN SN000001 Firmware 1.0.0\n");
         }},
        {"a claimed port that does not exist", "ports_claimed=100000\n", "--port 7 check", "", 3, nullptr},
        {"an identifier filling its whole buffer", unterminated.c_str(), "ports", "", 0,
         [](const quelt_test::SimDir&, const ProgramRun& run) {
             EXPECT_EQ(run.out, "0: LorvexSim#" + std::string(1023, 'I') + "#Port0\n");
         }},
        {"2^32-1 bytes always waiting, console", "avail_claimed=4294967295\n", "console", "hello\n", 0,
         [](const quelt_test::SimDir& dir, const ProgramRun&) {
             EXPECT_EQ(commandLines(dir.written(0)), std::vector<std::string>{"hello"});
         }},
        {"2^32-1 bytes always waiting, update", "avail_claimed=4294967295\n", "update fw.bin", "", 0,
         [](const quelt_test::SimDir& dir, const ProgramRun& run) {
             EXPECT_EQ(linesOf(run.out).back(), "done");
             EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 3000));
         }},
        {"writes claiming more than was offered", "write_reported=4294967295\n", "check", "", 3, nullptr},
        {"reads claiming more than was asked", "read_reported=4294967295\n", "check", "", 3, nullptr},
        {"reads that fail but bring a byte", "read_result=-10004\n", "check", "", 0, nullptr},
        {"writes that fail but take everything", "write_result=-10004\n", "update fw.bin", "", 0,
         [](const quelt_test::SimDir& dir, const ProgramRun&) {
             EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 3000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir dir;
        dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera + c.ini);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
        const ProgramRun run = runBounded(dir, c.args, c.input);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.check)
            c.check(dir, run);
    }
}

// The restarted camera is silent, or chatters without ever ending a line: the confirmation
// ends with its bound, not one whole try (two silent reads of a second each) or one line of
// noise later. Every read waits at most a second (the serial time-out) and looks at the bound
// every tenth of one, so that second is the margin, the program's own end included.
TEST(Hardening, TheConfirmationKeepsItsBoundAndItsInterruptWhateverTheRestartedCameraSends)
{
    const std::string chatter = "chatter_after_restart=100000\nbaud=115200\n";
    const struct {
        const char* what;
        std::string ini;
        int bound;     // --confirm-timeout
        int interrupt; // seconds after "done"; -1: none
        int status;
        const char* result;
    } cases[] = {
        {"silent, 1 s", "silent_after_restart=1\n", 1, -1, 7, "unconfirmed: no answer within 1 s of the restart"},
        {"silent, 3 s", "silent_after_restart=1\n", 3, -1, 7, "unconfirmed: no answer within 3 s of the restart"},
        {"chattering, 2 s", chatter, 2, -1, 7, "unconfirmed: no answer within 2 s of the restart"},
        {"chattering, interrupted", chatter, 3600, 1, 130, "unconfirmed: interrupted before the camera answered"},
    };
    const auto margin = std::chrono::seconds(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir dir;
        dir.install("clsersim.so", qbtCamera + c.ini);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
        RunningProgram program(dir, "--json update --confirm --confirm-timeout " + std::to_string(c.bound) +
                                        " --record record.jsonl fw.bin");
        ASSERT_TRUE(program.waitFor("\"status\":\"done\"")) << program.output;
        auto from = Clock::now();
        auto allowed = std::chrono::seconds(c.bound) + margin;
        if (c.interrupt >= 0) {
            usleep(static_cast<useconds_t>(c.interrupt) * 1000000);
            program.signal(SIGINT);
            from = Clock::now();
            allowed = margin;
        }
        EXPECT_EQ(program.finish(), c.status);
        EXPECT_LT(Clock::now() - from, allowed);
        EXPECT_TRUE(contains(program.output, "\"status\":\"" + std::string(c.result) + "\"")) << program.output;
        const nlohmann::json line = nlohmann::json::parse(quelt_test::SimDir::readFile(dir.file("record.jsonl")));
        EXPECT_EQ(line["status"], "done");
        EXPECT_EQ(line["confirm"], "unconfirmed");
        EXPECT_EQ(line["firmware_after"], nullptr);
        EXPECT_EQ(dir.ops(0).back(), "close");
    }
}

// A camera's identity texts reach messages and records cut to 256 characters.
TEST(Hardening, IdentityTextsFromTheCameraAreCutTo256Characters)
{
    const std::string longSerial(3000, 'S');
    const std::string longFirmware(3000, 'F');
    quelt_test::SimDir dir;
    dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera + "serial=" + longSerial +
                                   "\nfirmware_after_restart=" + longFirmware + "\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
    const ProgramRun check = runBounded(dir, "check");
    EXPECT_EQ(check.out, "QBT2048CL SN " + longSerial.substr(0, 256) + " Firmware 1.0.0\n");
    const ProgramRun run =
        runBounded(dir, "--json update --confirm --expect-version 2.0.0 --record record.jsonl fw.bin");
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_TRUE(contains(run.out, "\"reason\":\"firmware " + longFirmware.substr(0, 256) + " is not 2.0.0\""))
        << run.out;
    EXPECT_FALSE(contains(run.out, longFirmware.substr(0, 257))) << run.out;
    EXPECT_FALSE(contains(run.out, longSerial.substr(0, 257))) << run.out;
    const nlohmann::json line = nlohmann::json::parse(quelt_test::SimDir::readFile(dir.file("record.jsonl")));
    EXPECT_EQ(line["firmware_after"], longFirmware.substr(0, 256));
    EXPECT_EQ(line["serial"], longSerial.substr(0, 256));
}

// A settings file in the way that cannot be read may name a record: it is said, and no
// update runs without knowing; a record named on the command line needs no settings.
TEST(Hardening, ASettingsFileThatCannotBeReadIsSaidAndNoUpdateRunsWithoutItsRecord)
{
    const struct {
        const char* args;
        int status;
        bool said;    // the settings file named on standard error
        bool touched; // the camera was written
    } cases[] = {
        {"update fw.bin", 10, true, false},
        {"--all-ports update fw.bin", 10, true, false},
        {"history", 10, true, false},
        {"update --record record.jsonl fw.bin", 0, false, true},
    };
    for (const bool fifo : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(fifo ? "FIFO: " : "directory: ") + c.args);
            quelt_test::SimDir dir;
            dir.install("clsersim.so", cli_test::quickSimulator + qbtCamera);
            dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
            const std::string settings = dir.file("LorvexQueltFirmwareUpgrade.ini");
            if (fifo) {
                ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
            } else {
                std::filesystem::create_directory(settings);
            }
            const ProgramRun run = runBounded(dir, c.args);
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_EQ(contains(run.err, "the settings file cannot be read: LorvexQueltFirmwareUpgrade.ini"), c.said)
                << run.err;
            if (c.touched) {
                EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 3000));
                EXPECT_EQ(count(quelt_test::SimDir::readFile(dir.file("record.jsonl")), "\n"), 1);
            } else {
                EXPECT_TRUE(dir.calls().empty()) << "no camera was touched";
            }
        }
}

// The camera writes its flash and nobody reads standard output: the second interrupt still
// ends the program within a second or so (the time the result is given to be written, plus
// one look of the watcher), with the record line and the log's end, though the result
// itself cannot be written.
TEST(Hardening, EndingAtOnceNeverWaitsForAnOutputNobodyReads)
{
    quelt_test::SimDir dir;
    dir.install("clsersim.so", qbtCamera + "flash_silent=1\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 200000));
    RunningProgram program(dir, "--json update --record record.jsonl fw.bin");
    ASSERT_TRUE(program.fillOutput());
    const auto eeSent = [&dir] {
        const std::vector<std::string> sent = commandLines(dir.written(0));
        return std::find(sent.begin(), sent.end(), "ee") != sent.end();
    };
    for (int look = 0; look < 500 && !eeSent(); ++look)
        usleep(20000);
    ASSERT_TRUE(eeSent());
    program.signal(SIGINT);
    usleep(200000);
    program.signal(SIGINT);
    EXPECT_TRUE(program.endsWithin(std::chrono::milliseconds(2000))) << "the end waited for the output";
    EXPECT_EQ(program.finish(), 130);
    EXPECT_TRUE(contains(logOf(dir), "* end"));
    const std::string record = quelt_test::SimDir::readFile(dir.file("record.jsonl"));
    EXPECT_EQ(count(record, "\n"), 1) << record;
    EXPECT_TRUE(contains(record, "\"status\":\"interrupted\"")) << record;
}

// Every signal that ends a run, in every phase, with one camera and with three: the exit
// status, the last command each camera got, each camera's record line and the log's end.
// Cells another test here covers already are left to it: the blocks and the identity check
// with one camera (every signal), and with one camera SIGINT during the flash (once and
// twice), SIGTERM during the flash (several times) and SIGINT during the confirmation.
namespace {

enum class Phase { Identity, Blocks, FlashOnce, FlashTwice, Confirmation };

struct PhaseCase {
    Phase phase;
    const char* name;
    std::string ini;
    const char* args;
    const char* seen; // on standard output for each camera before the signal
    int signals;
    int status;
    const char* lastCommand; // "rv": an identity read
    const char* record;
};

const PhaseCase phaseCases[] = {
    {Phase::Identity, "identity check", cli_test::quickSimulator + "baud=1200\n", "", nullptr, 1, 130, "rv",
     "interrupted"},
    {Phase::Blocks, "blocks", cli_test::quickSimulator + "baud=115200\n", "", "\"percent\":[1-9]", 1, 130, "x",
     "failed"},
    {Phase::FlashOnce, "flash, once", cli_test::quickSimulator + "flash_seconds=200\n", "",
     "\"status\":\"flash... please wait!\"", 1, 0, "vc8f3", "done"},
    {Phase::FlashTwice, "flash, twice", "flash_silent=1\n", "", "\"status\":\"flash... please wait!\"", 2, 130, "ee",
     "interrupted"},
    {Phase::Confirmation, "confirmation", cli_test::quickSimulator + "silent_after_restart=1\n",
     "--confirm --confirm-timeout 3600 ", "\"status\":\"done\"", 1, 130, "rv", "done"},
};

// Names the case in a failure instead of dumping its bytes.
void PrintTo(const PhaseCase& phase, std::ostream* out)
{
    *out << phase.name;
}

class EachSignal : public ::testing::TestWithParam<std::tuple<PhaseCase, int>> {};

} // namespace

TEST_P(EachSignal, InThisPhaseWithThisManyCamerasEndsAsTheTableSays)
{
    const PhaseCase& p = std::get<0>(GetParam());
    const int ports = std::get<1>(GetParam());
    const auto coveredElsewhere = [](Phase phase, int number, int ports) {
        if (ports > 1)
            return false;
        switch (phase) {
        case Phase::Identity:
        case Phase::Blocks:
            return true;
        case Phase::FlashOnce:
        case Phase::Confirmation:
            return number == SIGINT;
        case Phase::FlashTwice:
            return number == SIGINT || number == SIGTERM;
        }
        return false;
    };
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        if (coveredElsewhere(p.phase, number, ports))
            continue;
        SCOPED_TRACE(std::string(p.name) + ", signal " + std::to_string(number) + ", " + std::to_string(ports) +
                     " cameras");
        quelt_test::SimDir dir;
        dir.install("clsersim.so", qbtCamera + "ports=" + std::to_string(ports) + "\n" + p.ini);
        dir.writeFile("fw.bin", imageFor("QBT2048CL", p.phase == Phase::Blocks ? 200000 : 3000));
        RunningProgram program(dir, std::string("--json ") + (ports > 1 ? "--all-ports " : "") + "update " + p.args +
                                        "--record record.jsonl fw.bin");
        if (p.phase == Phase::Identity) {
            for (int look = 0; look < 250 && commandLines(dir.written(0)).empty(); ++look)
                usleep(20000);
            ASSERT_FALSE(commandLines(dir.written(0)).empty());
        }
        for (int port = 0; p.seen && port < ports; ++port) {
            const std::regex pattern(std::string(p.seen) +
                                     (ports > 1 ? "[^\\n]*\"index\":" + std::to_string(port) + "\\}" : ""));
            ASSERT_TRUE(program.waitUntil([&pattern](const std::string& output) {
                return std::regex_search(output, pattern);
            })) << port
                << "\n"
                << program.output;
        }
        // The flash status comes a moment before "ee": the camera writes its flash once it got it.
        const bool flashing = p.phase == Phase::FlashOnce || p.phase == Phase::FlashTwice;
        const auto eeSent = [&dir, ports] {
            for (int port = 0; port < ports; ++port) {
                const std::vector<std::string> sent = commandLines(dir.written(port));
                if (std::find(sent.begin(), sent.end(), "ee") == sent.end())
                    return false;
            }
            return true;
        };
        for (int look = 0; flashing && look < 250 && !eeSent(); ++look)
            usleep(20000);
        ASSERT_TRUE(!flashing || eeSent());
        for (int sent = 0; sent < p.signals; ++sent) {
            // The notice shows the first interrupt was taken before the next one comes.
            for (int look = 0;
                 sent > 0 && look < 100 && !contains(quelt_test::SimDir::readFile(dir.file("cli.err")), "flash");
                 ++look)
                usleep(20000);
            program.signal(number);
        }
        EXPECT_EQ(program.finish(), p.status) << program.output;
        EXPECT_TRUE(contains(logOf(dir), "* end"));
        const std::vector<nlohmann::json> records =
            jsonLines(ownText(quelt_test::SimDir::readFile(dir.file("record.jsonl"))));
        ASSERT_EQ(records.size(), static_cast<size_t>(ports));
        for (int port = 0; port < ports; ++port) {
            SCOPED_TRACE(port);
            const std::vector<std::string> sent = commandLines(dir.written(port));
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().substr(0, std::string(p.lastCommand).size()), p.lastCommand);
            if (p.phase == Phase::Identity) {
                for (const std::string& line : sent)
                    EXPECT_EQ(line.substr(0, 2), "rv") << "only identity reads may reach the camera";
            }
            // Ended at once, the cameras writing their flash are left behind, their ports open.
            EXPECT_EQ(dir.ops(port).back() == "close", p.phase != Phase::FlashTwice);
            const auto line = std::find_if(records.begin(), records.end(), [port](const nlohmann::json& r) {
                const std::string name = r["port"];
                return name.back() == static_cast<char>('0' + port);
            });
            ASSERT_NE(line, records.end());
            EXPECT_EQ((*line)["status"], p.record);
        }
    }
}

std::string phaseName(const ::testing::TestParamInfo<std::tuple<PhaseCase, int>>& info)
{
    const char* const names[] = {"Identity", "Blocks", "FlashOnce", "FlashTwice", "Confirmation"};
    return names[static_cast<int>(std::get<0>(info.param).phase)] + std::to_string(std::get<1>(info.param)) + "Cameras";
}

INSTANTIATE_TEST_SUITE_P(Hardening, EachSignal,
                         ::testing::Combine(::testing::ValuesIn(phaseCases), ::testing::Values(1, 3)), phaseName);
