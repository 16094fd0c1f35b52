// quelt-camsim as the far end of a line that clsertty.so opened.
#include "Platform.h"
#include "SerialLines.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace serial_test;

namespace {

// The answer to one command, and the seconds from just before the write to the end of the read.
struct Exchange {
    std::string reply;
    double seconds = 0.0;
};

// Sends one command line at the rate code given and reads the camera's whole answer.
Exchange exchange(TtyLibrary& library, void* ref, uint32_t rateCode, const std::string& command, size_t replySize)
{
    // The rate is set on every exchange, so one open line can run both speeds in turn.
    EXPECT_EQ(library.clSetBaudRate(ref, rateCode), CL_ERR_NO_ERR);
    std::string line = command + "\r\n";
    uint32_t size = static_cast<uint32_t>(line.size());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(library.clSerialWrite(ref, reinterpret_cast<int8_t*>(line.data()), &size, 1000), CL_ERR_NO_ERR);
    // The buffer holds the whole expected answer, and the read gets five seconds, enough for 1002
    // bytes at 19200 baud; size comes back as the count read, and the reply is cut to it.
    std::string reply(replySize, '\0');
    size = static_cast<uint32_t>(replySize);
    EXPECT_EQ(library.clSerialRead(ref, reinterpret_cast<int8_t*>(reply.data()), &size, 5000), CL_ERR_NO_ERR);
    reply.resize(size);
    return {reply, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

} // namespace

TEST(CamSim, AnswersAtTheRateTheHostSetOnTheLine)
{
    quelt_test::SimDir dir;
    const std::string text(1000, 'Q');
    // A thousand Q's stored at address A000: "rvA000" reads them back, plus CR LF, as 1002 bytes.
    CamSim camera(dir, "str.A000=" + text + "\n");
    // The library gets one port whose device is the simulator's line.
    TtyLibrary library(dir, portSection(camera.device));
    void* ref = nullptr;
    ASSERT_EQ(library.clSerialInit(0, &ref), CL_ERR_NO_ERR);

    // 8 bytes out and 1002 back are 527 ms of wire at 19200 baud, 11 ms at 921600:
    // the fast exchange has room for a loaded machine and still cannot be the slow one.
    const Exchange slow = exchange(library, ref, CL_BAUDRATE_19200, "rvA000", text.size() + 2);
    EXPECT_EQ(slow.reply, text + "\r\n");
    // An answer faster than the wire time at 19200 baud would mean the rate never reached the
    // line.
    EXPECT_GE(slow.seconds, 0.52);
    const Exchange fast = exchange(library, ref, CL_BAUDRATE_921600, "rvA000", text.size() + 2);
    EXPECT_EQ(fast.reply, text + "\r\n");
    // Half the slow floor: well above the 11 ms the wire needs at 921600 baud.
    EXPECT_LT(fast.seconds, 0.26);
    EXPECT_EQ(library.clSerialClose(ref), CL_ERR_NO_ERR);
}

TEST(CamSim, BadArgumentsAreUsageErrors)
{
    quelt_test::SimDir dir;
    // An empty file, given to every run as its standard input.
    dir.writeFile("no-input", "");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--hangup-after", "abc"}, "--hangup-after takes a whole number from 0 to 18446744073709551615, not \"abc\""},
        {{"--hangup-after", ""}, "--hangup-after takes a whole number, not an empty text"},
        {{"--hangup-after", "-1"}, "--hangup-after takes a whole number from 0 to 18446744073709551615, not \"-1\""},
        {{"--hangup-after", "18446744073709551616"},
         "--hangup-after takes a whole number from 0 to 18446744073709551615, not \"18446744073709551616\""},
        {{"--hangup-after", "12x"}, "--hangup-after takes a whole number from 0 to 18446744073709551615, not \"12x\""},
        {{"--port", "abc"}, "--port takes a whole number from 0 to 255, not \"abc\""},
        {{"--port", "4294967296"}, "--port takes a whole number from 0 to 255, not \"4294967296\""},
        {{"--port"}, "missing value after --port"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"--settings", "/dev/zero"}, "--settings /dev/zero is no regular file"},
        {{"--settings", dir.path()}, "--settings " + dir.path() + " is no regular file"},
    };
    // Every bad argument must give status 1, the message as the first line of standard error after
    // the program's name, a usage text somewhere after it, and nothing on standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> command = {QUELT_CAMSIM_PATH};
        command.insert(command.end(), c.args.begin(), c.args.end());
        // Bounded: a camera that came up would serve until killed.
        const int status =
            platform::runProcess(command, dir.path(), dir.file("no-input"), dir.file("out"), dir.file("err"), 10000);
        EXPECT_EQ(status, 1);
        const std::string err = quelt_test::SimDir::readFile(dir.file("err"));
        // Without a newline, find gives npos and npos + 1 wraps to 0, so the empty substring fails
        // the compare.
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), "quelt-camsim: " + c.message + "\n");
        EXPECT_NE(err.find("usage: quelt-camsim"), std::string::npos) << err;
        EXPECT_EQ(quelt_test::SimDir::readFile(dir.file("out")), "");
    }
}
