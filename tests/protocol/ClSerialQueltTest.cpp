/*
 * Drives ClSerial_Quelt over port 0 of a ClSerialContainer that discovers a simulator library,
 * which SimDir installs with an ini text describing the camera. Each test either compares the
 * bytes the simulator recorded on the line or checks the values and thrown int codes that come
 * back. Error replies, one-shot errors, a silent camera, a reply left over from an earlier command
 * and a port that refuses writes are all covered. After a failure, lockIsFree checks from a second
 * thread that the port's lock was given back. The free helpers parseHex, parseHex32 and
 * replyBeginsWith are tested directly on text.
 */
#include "ClSerial_Quelt.h"

#include "SimDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

// A simulated camera on port 0 of a freshly discovered library, opened at 115200 baud.
class CameraChannel {
public:
    // Every camera starts from timeout_scale=0.01, followed by the case's own settings; the
    // container is built only after the install, so discovery finds the library.
    explicit CameraChannel(const std::string& ini)
    {
        dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\n" + ini);
        container = std::make_unique<ClSerialContainer>(dir.path().c_str());
        // Without a port, port() would index past the end, so construction throws instead.
        if (container->ports.count < 1)
            throw std::runtime_error("the simulator offered no port");
        port().open();
        port().setBaudRate(CL_BAUDRATE_115200);
    }

    // Returned by reference; the port lives as long as container does.
    ClSerialPort& port() { return *container->ports.items[0]; }
    // What went out after opening: the commands of the test only.
    std::string written() const { return dir.written(0); }

    quelt_test::SimDir dir;
    std::unique_ptr<ClSerialContainer> container;
};

// Whether another thread can take the port's lock now; the caller's own hold is
// released if it was leaked, so the helper always ends.
bool lockIsFree(ClSerialPort& port)
{
    // The promise is fulfilled only after the other thread has both taken and given back the lock.
    std::promise<void> taken;
    std::future<void> takenFuture = taken.get_future();
    std::thread other([&port, &taken] {
        port.lock();
        port.unlock();
        taken.set_value();
    });
    // If the lock is still held after five seconds, the other thread is blocked in lock().
    const bool free = takenFuture.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!free)
        port.unlock();
    other.join();
    return free;
}

// A name for the trace, a call on the protocol object, and the exact bytes expected on the line.
struct SentCase {
    const char* name;
    void (*call)(ClSerial_Quelt&);
    const char* expected;
};

// String reads go out as "rv" and register reads as "rV", followed by the address in hex; writes
// go out as "V", the address, a comma and the value. Hex is upper case with no leading zeros, and
// every line ends in CR LF: writeReg(0xB2B0, 0xD3B1) gives "VB2B0,D3B1\r\n".
const SentCase sentCases[] = {
    {"readModelName", [](ClSerial_Quelt& q) { q.readModelName(); }, "rvA490\r\n"},
    {"readFirmwareVersion", [](ClSerial_Quelt& q) { q.readFirmwareVersion(); }, "rvA4B0\r\n"},
    {"readSerialNumber", [](ClSerial_Quelt& q) { q.readSerialNumber(); }, "rvA500\r\n"},
    {"readDeviceInfo", [](ClSerial_Quelt& q) { q.readDeviceInfo(); }, "rvA470\r\n"},
    {"readRegFramerate", [](ClSerial_Quelt& q) { q.readReg(0xB030); }, "rVB030\r\n"},
    {"writeRegMasterCode", [](ClSerial_Quelt& q) { q.writeReg(0xA84C, 5); }, "VA84C,5\r\n"},
    {"writeRegLongAddress", [](ClSerial_Quelt& q) { q.writeReg(0x10004038, 1); }, "V10004038,1\r\n"},
    {"writeRegHexValue", [](ClSerial_Quelt& q) { q.writeReg(0xB2B0, 0xD3B1); }, "VB2B0,D3B1\r\n"},
};

TEST(ClSerialQuelt, SendsEachRegisterCommandByteExact)
{
    for (const SentCase& sent : sentCases) {
        SCOPED_TRACE(sent.name);
        // A fresh camera for each case, so written() holds only that case's single command;
        // reg.B030 is set so that the register read gets an answer.
        CameraChannel camera("reg.B030=1E\n");
        ClSerial_Quelt quelt(camera.port());
        sent.call(quelt);
        EXPECT_EQ(camera.written(), sent.expected);
    }
}

TEST(ClSerialQuelt, ReturnsTheCameraAnswers)
{
    // The last two reads check that a write is visible to the next read of the same register.
    CameraChannel camera("model=ZT64000-CL_2\nfirmware=2.1.7\nserial=SN4711\ndevice_info=Quelt 8k\nreg.B030=1E\n");
    ClSerial_Quelt quelt(camera.port());
    EXPECT_EQ(quelt.readModelName(), "ZT64000-CL_2");
    EXPECT_EQ(quelt.readFirmwareVersion(), "2.1.7");
    EXPECT_EQ(quelt.readSerialNumber(), "SN4711");
    EXPECT_EQ(quelt.readDeviceInfo(), "Quelt 8k");
    EXPECT_EQ(quelt.readReg(0xB030), 0x1Eu);
    quelt.writeReg(0xB030, 0x2A);
    EXPECT_EQ(quelt.readReg(0xB030), 0x2Au);
}

TEST(ClSerialQuelt, ErrorRepliesRaiseMinusSixAndLeaveTheLockFree)
{
    // Any reply that begins with "error" in any letter case counts as an error reply, even
    // "errorless".
    const char* errorReplies[] = {"error", "ERROR", "Error: anything", "errorless"};
    for (const char* reply : errorReplies) {
        SCOPED_TRACE(reply);
        // error.B030 and error.A490 make the register and the model-name address answer every
        // access with the error_reply text.
        CameraChannel camera(std::string("reg.B030=1\nerror.B030=always\nerror.A490=always\nerror_reply=") + reply +
                             "\n");
        ClSerial_Quelt quelt(camera.port());
        const std::function<void()> calls[] = {
            [&] { quelt.readModelName(); },
            [&] { quelt.readReg(0xB030); },
            [&] { quelt.writeReg(0xB030, 2); },
        };
        for (const auto& call : calls) {
            try {
                call();
                ADD_FAILURE() << "no failure raised";
            } catch (int code) {
                EXPECT_EQ(code, QUELT_FAIL_ERROR_REPLY);
            }
            // Checked after each call, so a throw that skipped an unlock shows up at the call that
            // caused it.
            EXPECT_TRUE(lockIsFree(camera.port()));
        }
    }
}

TEST(ClSerialQuelt, AnErrorOnlyOnTheFirstAccessFailsOnceThenAnswers)
{
    // error.B030=first fails only the first access to the register.
    CameraChannel camera("reg.B030=1E\nerror.B030=first\n");
    ClSerial_Quelt quelt(camera.port());
    EXPECT_THROW(quelt.readReg(0xB030), int);
    EXPECT_EQ(quelt.readReg(0xB030), 0x1Eu);
}

TEST(ClSerialQuelt, RepliesThatOnlyResembleAnErrorAreData)
{
    // "erro" is one letter short of the prefix, and the leading space ("\s" in the ini) keeps
    // "error" from starting the reply; a register reply with no leading hex digit reads as 0.
    CameraChannel camera("str.A490=erro\nreply.rVB030=\\serror\\r\\n\n");
    ClSerial_Quelt quelt(camera.port());
    EXPECT_EQ(quelt.readModelName(), "erro");
    EXPECT_EQ(quelt.readReg(0xB030), 0u);
}

TEST(ClSerialQuelt, ASilentCameraGivesEmptyDataWithoutFailure)
{
    // With no answer at all, the results are empty text, 0 and no throw, unlike an error reply.
    CameraChannel camera("camera=silent\n");
    ClSerial_Quelt quelt(camera.port());
    EXPECT_EQ(quelt.readModelName(), "");
    EXPECT_EQ(quelt.readReg(0xB030), 0u);
    EXPECT_NO_THROW(quelt.writeReg(0xA400, 2));
}

TEST(ClSerialQuelt, ALeftOverReplyAnswersTheNextCommand)
{
    CameraChannel camera("model=LQ2048-CL\n");
    // A firmware read is sent past the protocol object and its reply left unread; that reply then
    // answers the model read.
    camera.port().writeLineCrLf("rvA4B0");
    ClSerial_Quelt quelt(camera.port());
    EXPECT_EQ(quelt.readModelName(), "1.0.0");
}

TEST(ClSerialQuelt, APortFailurePassesThroughAndLeavesTheLockFree)
{
    // The simulated port refuses every write; its CL_FAIL_WRITE code reaches the caller unchanged.
    CameraChannel camera("write_refuse_at=all\n");
    ClSerial_Quelt quelt(camera.port());
    try {
        quelt.readModelName();
        ADD_FAILURE() << "a refused command went through";
    } catch (int code) {
        EXPECT_EQ(code, CL_FAIL_WRITE);
    }
    EXPECT_TRUE(lockIsFree(camera.port()));
}

TEST(ClSerialQuelt, ReadRegParsesTheLeadingHexDigitsOfTheReply)
{
    const struct {
        const char* reply;
        uint32_t value;
    } cases[] = {
        {"1A2B", 0x1A2B}, {"1a2b", 0x1A2B}, {"1a2bxyz", 0x1A2B}, {"0x10", 0}, {"123456789", 0x23456789},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        CameraChannel camera(std::string("reply.rVB030=") + c.reply + "\\r\\n\n");
        ClSerial_Quelt quelt(camera.port());
        EXPECT_EQ(quelt.readReg(0xB030), c.value);
    }
}

TEST(ParseHex, ReadsLeadingHexDigitsKeepingTheLastEight)
{
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"7", 7},
        {"fF", 0xFF},
        {"DEADbeef", 0xDEADBEEF},
        {"1DEADBEEF", 0xDEADBEEF},
        {"FFFFFFFFF", 0xFFFFFFFF},
        {"3F6 rest", 0x3F6},
        {" 3F6", 0},
        {"-1", 0},
        {"g1", 0},
        {"0x10", 0},
        {"10:20", 0x10},
    };
    // Only leading hex digits count: a space, a sign or "g" first gives 0, and each extra digit
    // pushes the oldest one out of 32 bits, so "1DEADBEEF" gives 0xDEADBEEF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHex(c.text), c.value);
    }
}

TEST(ParseHex32, ReadsLeadingHexDigitsAndRefusesWhatDoesNotFit32Bits)
{
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"", 0u},
        {"7EC rest", 0x7ECu},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"00000000FFFFFFFF", 0xFFFFFFFFu},
        {"100000000", std::nullopt},
        {"1DEADBEEF", std::nullopt},
        {"1000000000000000000000000000000000000000", std::nullopt},
        {"1000000000000000000000000000000000000000 10", std::nullopt},
        {"g1", 0u},
    };
    // Leading zeros cost nothing, so "00000000FFFFFFFF" still fits; any nonzero digit beyond 32
    // bits gives nullopt, even with text after it, while no digit at all gives 0, not nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHex32(c.text), c.value);
    }
}

TEST(ReplyBeginsWith, IgnoresLetterCaseOfTheReplyOnly)
{
    // Only the reply's case is ignored, and the prefix is given in lower case; a shorter reply, an
    // empty one or one with a leading space does not match.
    EXPECT_TRUE(replyBeginsWith("OK", "ok"));
    EXPECT_TRUE(replyBeginsWith("oKay", "ok"));
    EXPECT_TRUE(replyBeginsWith("Error: x", "error"));
    EXPECT_FALSE(replyBeginsWith("o", "ok"));
    EXPECT_FALSE(replyBeginsWith(" ok", "ok"));
    EXPECT_FALSE(replyBeginsWith("", "ok"));
}

} // namespace
