// clsertty.so's ten functions over a pseudo-terminal that the test holds.
#include "SerialLines.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

using namespace serial_test;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time on the monotonic clock, in seconds.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct OpenPort {
    // Members are built in declaration order, so pty and dir exist before library, whose
    // initializer uses both: a port section for the pty's device plus the test's extra settings.
    OpenPort(const std::string& ini = "") : library(dir, portSection(pty.device, ini))
    {
        // ref stays null if init fails; EXPECT rather than ASSERT lets the test go on and report
        // more.
        EXPECT_EQ(library.clSerialInit(0, &ref), CL_ERR_NO_ERR);
    }
    // Empty when the library reported nothing.
    std::string log() const { return quelt_test::SimDir::readFile(dir.file("clsertty.log")); }

    Pty pty;
    quelt_test::SimDir dir;
    TtyLibrary library;
    void* ref = nullptr;
};

} // namespace

TEST(Clsertty, NamesItsPortsByDevicePathUnderItsOwnManufacturer)
{
    quelt_test::SimDir dir;
    // The sections are out of order: a port's index comes from its section's number, not from its
    // place in the file.
    TtyLibrary library(dir, "[port1]\ndevice=/dev/ttyUSB7\n[port0]\ndevice=/dev/ttyS0\n");
    uint32_t count = 0;
    EXPECT_EQ(library.clGetNumSerialPorts(&count), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 2u);
    int8_t text[64];
    uint32_t size = sizeof text;
    EXPECT_EQ(library.clGetSerialPortIdentifier(1, text, &size), CL_ERR_NO_ERR);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "/dev/ttyUSB7");
    // Twelve characters of "/dev/ttyUSB7" plus the terminating zero; in the same way "/dev/ttyS0"
    // needs 11.
    EXPECT_EQ(size, 13u);
    size = 5;
    EXPECT_EQ(library.clGetSerialPortIdentifier(0, text, &size), CL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 11u) << "the size the text needs";
    EXPECT_EQ(library.clGetSerialPortIdentifier(2, text, &size), CL_ERR_INVALID_INDEX);
    size = sizeof text;
    uint32_t version = 0;
    EXPECT_EQ(library.clGetManufacturerInfo(text, &size, &version), CL_ERR_NO_ERR);
    // The manufacturer text and the API version that the library reports.
    EXPECT_STREQ(reinterpret_cast<char*>(text), "LorvexTTY");
    EXPECT_EQ(version, CL_DLL_VERSION_1_1);
}

TEST(Clsertty, OpensRaw8N1WithTheFlowControlAskedForAndRestoresTheDeviceAtClose)
{
    struct Case {
        const char* flowSetting;
        tcflag_t cflagSet;
        tcflag_t iflagSet;
    };
    for (const Case& c : {Case{"", 0, 0}, Case{"flow_control=none\n", 0, 0}, Case{"flow_control=rtscts\n", CRTSCTS, 0},
                          Case{"flow_control=XonXoff\n", 0, IXON | IXOFF}}) {
        SCOPED_TRACE(c.flowSetting);
        Pty pty;
        // A line left cooked, echoing, at 4800 baud with even parity and two stop bits.
        termios before = pty.settings();
        before.c_lflag |= ICANON | ECHO | ISIG;
        // Seven bits, even parity and two stop bits, each of which the open must undo.
        before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
        before.c_iflag |= ICRNL | IXON;
        cfsetispeed(&before, B4800);
        cfsetospeed(&before, B4800);
        ASSERT_EQ(tcsetattr(pty.hold, TCSANOW, &before), 0);
        // Read back, so the later compares use what the driver kept rather than what was asked
        // for.
        before = pty.settings();

        quelt_test::SimDir dir;
        TtyLibrary library(dir, portSection(pty.device, c.flowSetting));
        void* ref = nullptr;
        ASSERT_EQ(library.clSerialInit(0, &ref), CL_ERR_NO_ERR);
        const termios open = pty.settings();
        // After open: no canonical mode, echo, signals or extended processing; eight bits, no
        // parity, one stop bit, plus only the case's flow control; no CR translation, stripping or
        // software flow unless XonXoff was asked for; no output processing.
        EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(open.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), CS8 | c.cflagSet);
        EXPECT_EQ(open.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), c.iflagSet);
        EXPECT_EQ(open.c_oflag & OPOST, 0u);
        EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B9600)) << "the standard's rate until one is set";

        // After close, every flag and the speed must match what was read before the open.
        EXPECT_EQ(library.clSerialClose(ref), CL_ERR_NO_ERR);
        const termios after = pty.settings();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
    }
}

TEST(Clsertty, SetsEveryRateOfTheRateCodesAndRefusesOtherCodes)
{
    OpenPort port;
    struct Rate {
        uint32_t code;
        speed_t speed;
    };
    // Each rate code is a single bit, from 1 for 9600 up to 128 for 921600, doubling with each
    // rate.
    for (const Rate& rate : {Rate{1, B9600}, Rate{2, B19200}, Rate{4, B38400}, Rate{8, B57600}, Rate{16, B115200},
                             Rate{32, B230400}, Rate{64, B460800}, Rate{128, B921600}}) {
        SCOPED_TRACE(rate.code);
        EXPECT_EQ(port.library.clSetBaudRate(port.ref, rate.code), CL_ERR_NO_ERR);
        const termios now = port.pty.settings();
        EXPECT_EQ(cfgetospeed(&now), rate.speed);
        EXPECT_EQ(cfgetispeed(&now), rate.speed);
    }
    // Zero, combinations of two bits (3 is 1|2, 24 is 8|16), the bit above 128 and plain baud
    // numbers are all refused; the rate stays at 921600 from the last accepted code.
    for (uint32_t code : {0u, 3u, 24u, 256u, 9600u, 115200u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(port.library.clSetBaudRate(port.ref, code), CL_ERR_BAUD_RATE_NOT_SUPPORTED);
        const termios now = port.pty.settings();
        EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B921600)) << "a refused code leaves the rate alone";
    }
}

TEST(Clsertty, MovesBytesCountsWaitingOnesFlushesAndEndsAShortReadAtItsTimeOut)
{
    OpenPort port;
    // A zero byte and 0xFE show that the write passes any byte value, not only text.
    int8_t out[] = {'v', 'c', '8', 'f', '3', '\r', '\n', '\0', static_cast<int8_t>(0xFE)};
    uint32_t size = sizeof out;
    EXPECT_EQ(port.library.clSerialWrite(port.ref, out, &size, 1000), CL_ERR_NO_ERR);
    EXPECT_EQ(size, sizeof out);
    EXPECT_EQ(port.pty.receive(sizeof out), std::string(reinterpret_cast<char*>(out), sizeof out)) << "byte-exact";

    port.pty.send(std::string("ok\r\n\x80", 5));
    // Waits until the bytes are readable at the port before they are counted.
    port.pty.awaitInput();
    uint32_t waiting = 0;
    EXPECT_EQ(port.library.clGetNumBytesAvail(port.ref, &waiting), CL_ERR_NO_ERR);
    // Five bytes: "ok", CR, LF and 0x80.
    EXPECT_EQ(waiting, 5u);
    int8_t in[8] = {};
    size = 3;
    EXPECT_EQ(port.library.clSerialRead(port.ref, in, &size, 1000), CL_ERR_NO_ERR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(in), size), "ok\r");

    // Four bytes asked for with two left: after 150 ms the read returns what it has, with
    // CL_ERR_TIMEOUT.
    size = 4;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port.library.clSerialRead(port.ref, in, &size, 150), CL_ERR_TIMEOUT);
    const double waited = secondsSince(start);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(in), size), "\n\x80") << "what came before the time-out";
    // Bounds around the 150 ms time-out, with room for a loaded machine.
    EXPECT_GE(waited, 0.14);
    EXPECT_LT(waited, 0.9);

    port.pty.send("stale");
    port.pty.awaitInput();
    // The flush drops the waiting "stale", so the count is 0 and a 10 ms read times out with
    // nothing.
    EXPECT_EQ(port.library.clFlushPort(port.ref), CL_ERR_NO_ERR);
    EXPECT_EQ(port.library.clGetNumBytesAvail(port.ref, &waiting), CL_ERR_NO_ERR);
    EXPECT_EQ(waiting, 0u);
    size = 1;
    EXPECT_EQ(port.library.clSerialRead(port.ref, in, &size, 10), CL_ERR_TIMEOUT);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(port.log(), "") << "nothing went wrong";
}

TEST(Clsertty, APulledLineFailsEveryLaterCallAtOnceAndClosesCleanly)
{
    OpenPort port;
    port.pty.pull();
    int8_t bytes[4] = {'r', 'v', '\r', '\n'};
    const Clock::time_point start = Clock::now();
    uint32_t size = sizeof bytes;
    // The first call to meet the lost line reports it as an invalid reference, with zero bytes
    // read.
    EXPECT_EQ(port.library.clSerialRead(port.ref, bytes, &size, 1000), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(size, 0u);
    // Two rounds show that the state sticks: every later call fails at once instead of waiting for
    // its time-out.
    for (int round = 0; round < 2; ++round) {
        size = sizeof bytes;
        EXPECT_EQ(port.library.clSerialWrite(port.ref, bytes, &size, 1000), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(size, 0u);
        size = sizeof bytes;
        EXPECT_EQ(port.library.clSerialRead(port.ref, bytes, &size, 1000), CL_ERR_INVALID_REFERENCE);
        // Preset to 7 to prove that the failing call writes 0.
        uint32_t waiting = 7;
        EXPECT_EQ(port.library.clGetNumBytesAvail(port.ref, &waiting), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(waiting, 0u);
        EXPECT_EQ(port.library.clFlushPort(port.ref), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(port.library.clSetBaudRate(port.ref, CL_BAUDRATE_115200), CL_ERR_INVALID_REFERENCE);
    }
    EXPECT_LT(secondsSince(start), 0.5) << "no call waited for its time-out";
    EXPECT_EQ(port.library.clSerialClose(port.ref), CL_ERR_NO_ERR);
    // The close succeeds once and frees the reference, so a second close is refused.
    EXPECT_EQ(port.library.clSerialClose(port.ref), CL_ERR_INVALID_REFERENCE);
    // The system's reason (a hang-up or an I/O error) follows; one line for the loss.
    const std::string log = port.log();
    EXPECT_EQ(log.rfind("clsertty: " + port.pty.device + ": read failed, the device is gone: ", 0), 0u) << log;
    // The loss is logged once, however many calls fail after it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(Clsertty, AnOpenPortIsNotOpenedAgainAndNoOtherProgramSharesTheDevice)
{
    OpenPort port;
    void* second = nullptr;
    // A second init of the same index in one program is refused, and the out pointer stays null.
    EXPECT_EQ(port.library.clSerialInit(0, &second), CL_ERR_PORT_IN_USE);
    EXPECT_EQ(second, nullptr);
    // Another program that asks for the device, as a second copy of the library would.
    const int other = open(port.pty.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // The library holds an exclusive flock on the device, so a non-blocking lock taken through
    // another descriptor fails.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(port.library.clSerialClose(port.ref), CL_ERR_NO_ERR);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the close gave the device back";

    // Now the other descriptor holds the lock, so init is refused as in use by another program.
    EXPECT_EQ(port.library.clSerialInit(0, &second), CL_ERR_PORT_IN_USE);
    close(other);
    EXPECT_EQ(port.library.clSerialInit(0, &second), CL_ERR_NO_ERR) << "free again once the other let go";
    EXPECT_EQ(port.library.clSerialClose(second), CL_ERR_NO_ERR);
    const std::string log = port.log();
    // Each refusal leaves its own line: one for this program, and one with the system's reason for
    // the other.
    EXPECT_NE(log.find("clsertty: " + port.pty.device + ": already open in this program\n"), std::string::npos);
    const std::string busy = ": in use by another program: Resource temporarily unavailable\n";
    EXPECT_NE(log.find("clsertty: " + port.pty.device + busy), std::string::npos) << log;
}

// The write is the first call to meet the pulled line: the system answers it with EIO,
// as an unplugged USB adapter does, and that too means the device is gone.
TEST(Clsertty, AWriteFailingWithAnIOErrorFailsEveryLaterCallAtOnce)
{
    OpenPort port;
    // Here a write, not a read, is the first call after the pull.
    port.pty.pull();
    int8_t bytes[4] = {'r', 'v', '\r', '\n'};
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < 2; ++round) {
        uint32_t size = sizeof bytes;
        EXPECT_EQ(port.library.clSerialWrite(port.ref, bytes, &size, 1000), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(size, 0u);
        uint32_t waiting = 7;
        EXPECT_EQ(port.library.clGetNumBytesAvail(port.ref, &waiting), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(port.library.clFlushPort(port.ref), CL_ERR_INVALID_REFERENCE);
    }
    EXPECT_LT(secondsSince(start), 0.5) << "no call waited for its time-out";
    EXPECT_EQ(port.library.clSerialClose(port.ref), CL_ERR_NO_ERR);
    // Exactly one line, naming the write and EIO's text.
    EXPECT_EQ(port.log(), "clsertty: " + port.pty.device +
                              ": write failed, the device is gone: write: " + std::strerror(EIO) + "\n");
}

namespace {

// Opens the device as a program that does not ask for any lock would, as user
// nobody when the test runs as root (whom exclusive mode never stops): 0 when it
// opened, else the errno.
int openAsOtherUser(const std::string& device)
{
    // The child opens the device and reports through its exit status; the parent waits for it.
    const pid_t child = fork();
    if (child == 0) {
        // An exit status of 255 marks a failed setuid.
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(255);
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The exit status carries errno, or 0 when the open worked.
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    // -1 when the fork or the wait failed, or the child did not exit normally.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// The device is ours alone while open: exclusive mode is on, no other lock of any
// kind is granted, a second copy of the library and a program of another user are
// refused; the close gives all of that back.
TEST(Clsertty, AnOpenDeviceIsTakenExclusivelyFromEveryOtherOpener)
{
    OpenPort port;
    // Anyone may open the device but for our hold on it.
    ASSERT_EQ(fchmod(port.pty.hold, 0666), 0);
    quelt_test::SimDir copyDir;
    const std::string copy = copyDir.file("clsertty.so");
    // A copy under another path loads as a separate instance of the library with its own state, as
    // a second copy would.
    std::filesystem::copy_file(CLSERTTY_PATH, copy);
    // The copy has its own ini and log, for the same device.
    copyDir.writeFile("clsertty.ini", "[library]\nlog=clsertty.log\n" + portSection(port.pty.device));
    // RTLD_LOCAL keeps the copy's symbols apart from the first instance's.
    void* copyHandle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copyHandle, nullptr) << dlerror();
    const auto copyInit = reinterpret_cast<clapi::clSerialInitFunction>(dlsym(copyHandle, "clSerialInit"));
    const auto copyClose = reinterpret_cast<clapi::clSerialCloseFunction>(dlsym(copyHandle, "clSerialClose"));
    ASSERT_TRUE(copyInit && copyClose);

    const int other = open(port.pty.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    int exclusive = 0;
    // TIOCGEXCL reads the exclusive mode into exclusive, 1 when it is set.
    EXPECT_EQ(ioctl(port.pty.hold, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "exclusive mode";
    EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0) << "not even a shared lock";
    void* copyRef = nullptr;
    EXPECT_EQ(copyInit(0, &copyRef), CL_ERR_PORT_IN_USE) << "a second copy of the library";
    // EBUSY is the answer that exclusive mode gives any other opener.
    EXPECT_EQ(openAsOtherUser(port.pty.device), EBUSY);

    EXPECT_EQ(port.library.clSerialClose(port.ref), CL_ERR_NO_ERR);
    EXPECT_EQ(ioctl(port.pty.hold, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // After close, exclusive mode is off and the other user's open succeeds.
    EXPECT_EQ(openAsOtherUser(port.pty.device), 0);
    EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(flock(other, LOCK_UN), 0);
    close(other);
    // The copy can take the port once nothing else holds it; its log keeps the earlier refusal.
    EXPECT_EQ(copyInit(0, &copyRef), CL_ERR_NO_ERR) << "free for the copy now";
    EXPECT_EQ(copyClose(copyRef), CL_ERR_NO_ERR);
    dlclose(copyHandle);
    EXPECT_NE(quelt_test::SimDir::readFile(copyDir.file("clsertty.log")).find(": in use by another program: "),
              std::string::npos);
}

TEST(Clsertty, CallsOnReferencesItDidNotGiveOrOnClosedPortsAreRefused)
{
    OpenPort port;
    EXPECT_EQ(port.library.clSerialClose(port.ref), CL_ERR_NO_ERR);
    int dummy = 0;
    // A reference that was just closed, an address the library never handed out, and null: every
    // call on each is refused.
    for (void* ref : {port.ref, static_cast<void*>(&dummy), static_cast<void*>(nullptr)}) {
        int8_t byte = 0;
        uint32_t size = 1;
        EXPECT_EQ(port.library.clSerialWrite(ref, &byte, &size, 10), CL_ERR_INVALID_REFERENCE);
        // A refused write reports zero bytes written.
        EXPECT_EQ(size, 0u);
        size = 1;
        EXPECT_EQ(port.library.clSerialRead(ref, &byte, &size, 10), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(port.library.clFlushPort(ref), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(port.library.clSetBaudRate(ref, CL_BAUDRATE_9600), CL_ERR_INVALID_REFERENCE);
        EXPECT_EQ(port.library.clSerialClose(ref), CL_ERR_INVALID_REFERENCE);
    }
    void* ref = nullptr;
    // Only port 0 is configured, so index 1 is out of range.
    EXPECT_EQ(port.library.clSerialInit(1, &ref), CL_ERR_INVALID_INDEX);
}
