/*
 * Tests of ClSerialContainer discovery and of ClSerialPort/ClSerial transfers, run against the
 * simulator library installed in a SimDir. The ini given to each install sets the ports, the
 * camera's replies and any injected failures. Each test checks what the simulator recorded (calls,
 * ops, writeSizes, written) and, where logging matters, the text the program's log file gained
 * after a size taken just before the action.
 */
#include "ClSerial.h"
#include "LockWait.h"
#include "Logging.h"
#include "Platform.h"
#include "SimDir.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using quelt_test::SimDir;

namespace {

// These are the byte counts the library accepted, in call order, as opposed to the sizes
// requested, which writeSizes gives.
std::vector<uint32_t> acceptedSizes(const SimDir& dir, int port)
{
    std::vector<uint32_t> sizes;
    for (const auto& call : dir.calls())
        if (call.op == "write" && call.port == port)
            sizes.push_back(call.accepted);
    return sizes;
}

// What the program's log file gained since the given size.
std::string logSince(size_t size)
{
    // substr throws std::out_of_range if the log is now shorter than the size taken earlier.
    return SimDir::readFile("LorvexQueltFirmwareUpgrade.log").substr(size);
}

size_t logSize()
{
    return SimDir::readFile("LorvexQueltFirmwareUpgrade.log").size();
}

} // namespace

// A port name is the manufacturer, "#", the identifier up to its first '#', then "#Port" and the
// index, so "CL1#B#C" gives "Maker#CL1#Port1" and "#Lead" leaves an empty middle. ports=0 gives no
// names.
TEST(Discovery, PortNamesOfATwoPortLibrary)
{
    const struct {
        const char* ini;
        std::vector<std::string> names;
    } cases[] = {
        {"manufacturer=Maker\nports=2\n[port0]\nidentifier=CL1#A\n[port1]\nidentifier=CL1#B#C\n",
         {"Maker#CL1#Port0", "Maker#CL1#Port1"}},
        {"manufacturer=Maker\nports=2\n[port0]\nidentifier=NoHash\n[port1]\nidentifier=#Lead\n",
         {"Maker#NoHash#Port0", "Maker##Port1"}},
        {"manufacturer_size0=1\nidentifier_size0=1\nports=1\n", {"0#0#Port0"}},
        {"ports=0\n", {}},
    };
    for (const auto& c : cases) {
        SimDir dir;
        dir.install(quelt_test::kSimLibrary, c.ini);
        ClSerialContainer container(dir.path().c_str());
        EXPECT_EQ(portNames(container), c.names) << c.ini;
    }
}

// Each port has its own serial object, and its index equals its position.
TEST(Discovery, EachPortOfALibraryHasItsOwnLoad)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, "ports=2\n");
    ClSerialContainer container(dir.path().c_str());
    ASSERT_EQ(container.ports.count, 2);
    EXPECT_NE(container.ports.items[0]->getSerial(), container.ports.items[1]->getSerial());
    EXPECT_EQ(container.ports.items[0]->index, 0);
    EXPECT_EQ(container.ports.items[1]->index, 1);
}

// Each port's load logs its library's whole group again, so two ports give the four-line group
// twice and zero ports give only the header lines.
TEST(Discovery, EachPortsLoadLogsTheWholeGroupOfItsLibrary)
{
    const std::vector<std::string> onePort = {"load dll", "num ports 1", "port 0 - M#A#Port0"};
    const std::vector<std::string> twoPorts = {"load dll", "num ports 2", "port 0 - M#A#Port0", "port 1 - M#B#Port1"};
    const struct {
        const char* ini;
        std::vector<std::string> lines;
    } cases[] = {
        {"manufacturer=M\nports=0\n", {"load dll", "num ports 0"}},
        {"manufacturer=M\nports=1\n[port0]\nidentifier=A\n", onePort},
        {"manufacturer=M\nports=2\n[port0]\nidentifier=A\n[port1]\nidentifier=B\n",
         {twoPorts[0], twoPorts[1], twoPorts[2], twoPorts[3], twoPorts[0], twoPorts[1], twoPorts[2], twoPorts[3]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        SimDir dir;
        dir.install(quelt_test::kSimLibrary, c.ini);
        const size_t logged = logSize();
        ClSerialContainer container(dir.path().c_str());
        // The messages of the discovery lines, with the library's path cut off "load dll".
        std::vector<std::string> lines;
        const std::string log = logSince(logged);
        const std::string marker = "ClSerial::ClSerial : ";
        // Searching again from at + 1 moves past the current marker. With no line end left,
        // find_first_of gives npos and substr takes the rest of the log.
        for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
            std::string line = log.substr(at + marker.size(), log.find_first_of("\r\n", at) - at - marker.size());
            // The library's path depends on the temporary directory, so only the words are kept.
            if (line.compare(0, 9, "load dll ") == 0)
                line = "load dll";
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// Trace: the first open gives init and flush. The second open first closes and then repeats init
// and flush. The second close reaches nothing, because the port is already closed.
TEST(PortStates, OpenClosesFirstAndFailuresThrowPortFailure)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, "ports=1\n");
    ClSerialContainer container(dir.path().c_str());
    ClSerialPort& port = *container.ports.items[0];

    EXPECT_THROW(port.setBaudRate(CL_BAUDRATE_115200), int);
    EXPECT_THROW(port.flush(), int);
    EXPECT_TRUE(dir.ops(0).empty()) << "a closed port must not reach the library";

    port.open();
    port.open();
    port.setBaudRate(CL_BAUDRATE_115200);
    port.close();
    port.close();
    EXPECT_EQ(dir.ops(0), (std::vector<std::string>{"init", "flush", "close", "init", "flush", "baud", "close"}));
}

// Failed init logs the library's result. Failed flush or baud still throws CL_FAIL_PORT, but the
// log text is not checked for them (nullptr).
TEST(PortStates, RefusalsOfTheLibraryThrowPortFailure)
{
    // A port that does not open says so in the log, with what the library answered.
    const struct {
        const char* ini;
        const char* logged;
    } cases[] = {
        {"init_fail_at=1\n", "can not open port 0 (clSerialInit result -10003)"},
        {"init_fail_at=1\ninit_fail_code=0\n", "can not open port 0 (clSerialInit result 0)"},
        {"flush_fail_at=1\n", nullptr},
        {"baud_fail_at=1\n", nullptr},
    };
    for (const auto& c : cases) {
        const char* ini = c.ini;
        SimDir dir;
        dir.install(quelt_test::kSimLibrary, ini);
        ClSerialContainer container(dir.path().c_str());
        ClSerialPort& port = *container.ports.items[0];
        const size_t logged = logSize();
        try {
            port.open();
            port.setBaudRate(CL_BAUDRATE_115200);
            // This is reached only when neither open nor setBaudRate threw.
            ADD_FAILURE() << "no failure with " << ini;
        } catch (int code) {
            EXPECT_EQ(code, CL_FAIL_PORT) << ini;
        }
        if (c.logged) {
            EXPECT_NE(logSince(logged).find(std::string("ERROR ClSerial.cpp ClSerial::open : ") + c.logged),
                      std::string::npos)
                << ini << logSince(logged);
        }
    }
}

TEST(WriteBuffer, ChunksOfSixtyFourAndContinuationAfterTimeOut)
{
    // Byte i is i*7 mod 256, so a lost, repeated or reordered chunk changes the written data.
    std::string data(130, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const struct {
        const char* ini;
        std::vector<uint32_t> requested;
        std::vector<uint32_t> accepted;
        const char* logged;
    } cases[] = {
        {"", {64, 64, 2}, {64, 64, 2}, ""},
        {"write_timeout_at=1\nwrite_timeout_accept=10\n",
         {64, 64, 56},
         {10, 64, 56},
         " WARN ClSerial.cpp ClSerial::writeBuffer : Timeout - written 10 remain 130\r\n"},
        {"write_max=40\n", {64, 64, 50, 10}, {40, 40, 40, 10}, ""},
        {"write_refuse_at=2\nwrite_fault_code=-7\n",
         {64, 64, 64, 2},
         {64, 0, 64, 2},
         " ERROR ClSerial.cpp ClSerial::writeBuffer : Error -7 written 0 remain 66\r\n"},
    };
    for (const auto& c : cases) {
        SimDir dir;
        dir.install(quelt_test::kSimLibrary, fast + c.ini);
        OpenPort open(dir);
        const size_t logged = logSize();
        EXPECT_TRUE(open.port->writeBuffer(bytes, 130)) << c.ini;
        const std::string log = logSince(logged);
        // An empty expectation means the log must gain nothing at all.
        if (*c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log, "") << c.ini;
        EXPECT_EQ(dir.writeSizes(0), c.requested) << c.ini;
        EXPECT_EQ(acceptedSizes(dir, 0), c.accepted) << c.ini;
        // In every case the library finally holds all 130 bytes in order.
        EXPECT_EQ(dir.written(0), data) << c.ini;
    }
}

TEST(TimeOut, EveryReadAndWriteHandsTheLibraryOneSecond)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, fast + "record_reads=1\n[port0]\nreply.ask=k\\r\\n\n");
    OpenPort open(dir);
    open.port->writeLineCrLf("ask");
    EXPECT_EQ(std::string(open.port->readLine().c_str()), "k");
    // A block without a line end, so the camera does not answer it.
    const uint8_t block[100] = {};
    EXPECT_TRUE(open.port->writeBuffer(block, 100));
    EXPECT_EQ(open.port->readChar(), 10) << "silence";
    std::vector<std::string> ops;
    for (const auto& call : dir.calls()) {
        if (call.op != "read" && call.op != "write")
            continue;
        ops.push_back(call.op);
        EXPECT_EQ(call.timeout, 1000u) << call.op;
    }
    // Writes: "ask" plus CR LF is 5 one-byte calls, and the 100-byte block is 64 + 36, which is 2
    // calls. Reads: 'k', CR and LF take 3, and the readChar that meets silence takes 1.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "write"), 2 + 5);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "read"), 3 + 1);
}

TEST(WriteBuffer, NothingToWriteMakesNoCall)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, fast);
    OpenPort open(dir);
    // Zero bytes count as success, with no call at all.
    EXPECT_TRUE(open.port->writeBuffer(nullptr, 0));
    EXPECT_TRUE(dir.writeSizes(0).empty());
}

TEST(WriteBuffer, GivesUpAfterTenCallsInARowThatTakeNothing)
{
    const uint8_t data[100] = {};
    SimDir dir;
    // Two idle calls, progress, then nothing for ever: the count starts again after progress.
    dir.install(quelt_test::kSimLibrary, fast + "write_refuse_at=1-2,4-\n");
    OpenPort open(dir);
    EXPECT_FALSE(open.port->writeBuffer(data, 100));
    const std::vector<uint32_t> accepted = acceptedSizes(dir, 0);
    ASSERT_EQ(accepted.size(), 13u);
    EXPECT_EQ(accepted[2], 64u);
    EXPECT_EQ(std::count(accepted.begin(), accepted.end(), 0u), 12);
}

TEST(WriteLine, EveryByteAloneWithLineEndAndOneSecondAttempt)
{
    const struct {
        const char* ini;
        bool crLf;
        const char* text;
        const char* wire;
        size_t calls;
    } cases[] = {
        {"", true, "rvA490", "rvA490\r\n", 8},
        {"", true, "", "\r\n", 2},
        {"", false, "S", "S\n", 2},
        {"write_refuse_at=2\n", true, "ab", "ab\r\n", 5},
    };
    for (const auto& c : cases) {
        SimDir dir;
        dir.install(quelt_test::kSimLibrary, fast + c.ini);
        OpenPort open(dir);
        if (c.crLf)
            open.port->writeLineCrLf(c.text);
        else
            open.port->writeLineLf(c.text);
        EXPECT_EQ(dir.written(0), c.wire) << c.text;
        const std::vector<uint32_t> sizes = dir.writeSizes(0);
        EXPECT_EQ(sizes.size(), c.calls) << c.text;
        EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 1u), static_cast<long>(sizes.size())) << c.text;
    }
}

TEST(WriteLine, TwoRefusalsOfOneByteEndTheLine)
{
    SimDir dir;
    // 'a' goes through, then 'b' is refused twice, so the line ends with CL_FAIL_WRITE and nothing
    // after 'a' is sent.
    dir.install(quelt_test::kSimLibrary, fast + "write_refuse_at=2-3\n");
    OpenPort open(dir);
    try {
        open.port->writeLineCrLf("abc");
        FAIL() << "the line went through";
    } catch (int code) {
        EXPECT_EQ(code, CL_FAIL_WRITE);
    }
    EXPECT_EQ(dir.written(0), "a");
}

TEST(ReadLine, KeepsPrintableBytesAndEndsAtLineFeedOrSilence)
{
    const struct {
        const char* reply;
        std::vector<std::string> lines;
    } cases[] = {
        {"ok\\r\\n", {"ok", ""}},
        {"a\\x01b\\x7f\\x80\\xffc\\tz\\n",
         {"ab\x7f"
          "cz",
          ""}},
        {"first\\nsecond\\r\\n", {"first", "second", ""}},
        {"no line end", {"no line end", ""}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        SimDir dir;
        dir.install(quelt_test::kSimLibrary, fast + "[port0]\nreply.ask=" + c.reply + "\n");
        OpenPort open(dir);
        open.port->writeLineCrLf("ask");
        for (const std::string& expected : c.lines)
            EXPECT_EQ(std::string(open.port->readLine().c_str()), expected) << c.reply;
    }
}

TEST(ReadLine, AnEndlessLineIsCutSoTheReaderReturns)
{
    SimDir dir;
    const std::string flood(ClSerial::maxLineBytes + 100, 'a');
    dir.install(quelt_test::kSimLibrary, fast + "[port0]\nreply.ask=" + flood + "\n");
    OpenPort open(dir);
    open.port->writeLineCrLf("ask");
    // The first line is cut at exactly maxLineBytes, and the next readLine returns the remaining
    // 100.
    EXPECT_EQ(open.port->readLine().length(), ClSerial::maxLineBytes);
    EXPECT_EQ(open.port->readLine().length(), 100);
}

TEST(ReadChar, HighBytesComeBackWhileSilenceIsALineFeed)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, fast + "[port0]\nreply.ask=\\x80\\xfe\n");
    OpenPort open(dir);
    open.port->writeLineCrLf("ask");
    EXPECT_EQ(open.port->getNumBytesAvail(), 2u);
    // High bytes come back as values from 0 to 255. Once nothing waits, readChar returns 10.
    EXPECT_EQ(open.port->readChar(), 0x80);
    EXPECT_EQ(open.port->readChar(), 0xFE);
    EXPECT_EQ(open.port->getNumBytesAvail(), 0u);
    EXPECT_EQ(open.port->readChar(), 10);
}

// The restart drain reads only what waits; a library that claims bytes it never
// delivers costs each drain a tenth of a second, in the library's own unscaled time.
TEST(ReadAvailable, BytesClaimedButNeverDeliveredHoldTheDrainForATenthOfASecond)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, "record_reads=1\n[port0]\navail_claimed=5\n");
    OpenPort open(dir);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(open.port->getSerial()->readAvailable(), "");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<uint32_t> timeouts;
    for (const auto& call : dir.calls())
        if (call.op == "read")
            timeouts.push_back(call.timeout);
    // The single drain read carries a 100 ms timeout instead of the 1000 ms ordinary reads carry.
    EXPECT_EQ(timeouts, std::vector<uint32_t>{100u}) << "one read, given up after its silence";
    EXPECT_GE(seconds, 0.09);
    EXPECT_LT(seconds, 0.9) << "not the second of an ordinary read";
}

TEST(Lock, HolderMayEnterAgainAndOthersWait)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary);
    ClSerialContainer container(dir.path().c_str());
    ClSerialPort& port = *container.ports.items[0];
    // The lock is taken twice and released once, so it is still held when the other thread tries.
    port.lock();
    port.lock();
    port.unlock();
    std::atomic<bool> entered{false};
    std::promise<long> trying;
    std::thread other([&] {
        // The thread publishes its number before locking, so waitsOnLock can tell when that thread
        // is blocked on the lock.
        trying.set_value(quelt_test::currentThreadNumber());
        port.lock();
        entered = true;
        port.unlock();
    });
    EXPECT_TRUE(quelt_test::waitsOnLock(trying.get_future().get(), 10000)) << "the other thread never waited";
    EXPECT_FALSE(entered) << "the other thread entered while the lock was still held once";
    port.unlock();
    other.join();
    EXPECT_TRUE(entered);
}
