// quelt-camsim: the simulator's camera on a serial line instead of behind a
// library. It serves one camera on the master side of a new pseudo-terminal
// (printing the slave's path) or on a given device, with the wire timing of
// the line's rate. See README.md.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "SimCamera.h"
#include "SimConfig.h"

namespace {

using Clock = std::chrono::steady_clock;
using clsersim::Output;

// The camera stops taking bytes while this many are still on their way to it,
// so that a writer faster than the wire meets a full line, as on a real one.
constexpr long kBacklogBytes = 4096;

struct Options {
    std::string settings;
    unsigned port = 0;
    std::string device;
    std::string capture;
    unsigned long long hangupAfter = 0;
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "quelt-camsim: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void failErrno(const std::string& what)
{
    fail(what + ": " + std::strerror(errno));
}

[[noreturn]] void usageError(const std::string& what)
{
    fail(what + "\nusage: quelt-camsim [--settings FILE] [--port N] [--device PATH] [--capture FILE] "
                "[--hangup-after BYTES]");
}

// Decimal digits only, at most `largest`: no sign, no wrap-round, nothing after.
unsigned long long number(const std::string& option, const std::string& value, unsigned long long largest)
{
    unsigned long long result = 0;
    for (const char c : value) {
        if (c < '0' || c > '9' || result > (largest - static_cast<unsigned>(c - '0')) / 10)
            usageError(option + " takes a whole number from 0 to " + std::to_string(largest) + ", not \"" + value +
                       "\"");
        result = result * 10 + static_cast<unsigned>(c - '0');
    }
    if (value.empty())
        usageError(option + " takes a whole number, not an empty text");
    return result;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf("usage: quelt-camsim [--settings FILE] [--port N] [--device PATH] [--capture FILE] "
                        "[--hangup-after BYTES]\n");
            std::exit(0);
        }
        if (i + 1 == argc)
            usageError("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--settings")
            options.settings = value;
        else if (arg == "--port")
            options.port = static_cast<unsigned>(number(arg, value, 255));
        else if (arg == "--device")
            options.device = value;
        else if (arg == "--capture")
            options.capture = value;
        else if (arg == "--hangup-after")
            options.hangupAfter = number(arg, value, ~0ULL);
        else
            usageError("unknown option " + arg);
    }
    return options;
}

void makeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        failErrno("tcgetattr");
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        failErrno("tcsetattr");
}

// The rate the host set on the line, in bit/s; 0 for one we do not know.
uint32_t lineRate(int fd)
{
    static const struct {
        speed_t value;
        uint32_t bitsPerSecond;
    } kRates[] = {{B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                  {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return 0;
    const speed_t speed = cfgetospeed(&settings);
    for (const auto& rate : kRates) {
        if (rate.value == speed)
            return rate.bitsPerSecond;
    }
    return 0;
}

class CameraLine {
public:
    CameraLine(const Options& options, const clsersim::LibraryConfig& config, const clsersim::PortConfig& port)
        : options(options), fixedBaud(port.baud), camera(port.camera, config.timeoutScale)
    {
        if (options.device.empty())
            openPty();
        else
            openDevice(options.device);
        if (!options.capture.empty()) {
            capture = std::fopen(options.capture.c_str(), "ab");
            if (!capture)
                failErrno(options.capture);
        }
    }

    void serve()
    {
        for (;;) {
            const Clock::time_point now = Clock::now();
            sendDue(now);
            const Clock::duration byteTime = currentByteTime();
            const bool backlogged = byteTime > Clock::duration::zero() && txFree - now > byteTime * kBacklogBytes;
            Clock::time_point wake = now + std::chrono::seconds(1);
            if (!outgoing.empty())
                wake = std::min(wake, std::max(now, outgoing.front().arrival));
            if (backlogged)
                wake = std::min(wake, txFree - byteTime * kBacklogBytes);
            pollfd entry{fd, static_cast<short>((backlogged ? 0 : POLLIN) | (blocked ? POLLOUT : 0)), 0};
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            const int ready = poll(&entry, 1, blocked ? 1000 : static_cast<int>(waitMs));
            if (ready < 0 && errno != EINTR)
                failErrno("poll");
            if (ready <= 0)
                continue;
            if ((entry.revents & POLLOUT) != 0)
                blocked = false;
            // The rate as it is now: the host may have changed it while we waited.
            if ((entry.revents & POLLIN) != 0)
                receive(currentByteTime());
            else if ((entry.revents & (POLLHUP | POLLERR)) != 0)
                fail("the line hung up");
        }
    }

private:
    struct WireByte {
        Clock::time_point arrival;
        char value;
    };

    void openPty()
    {
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
            failErrno("pseudo-terminal");
        const char* slave = ptsname(fd);
        if (!slave)
            failErrno("ptsname");
        const std::string path = slave;
        // Held open so that the master neither hangs up nor loses its settings
        // while no program has the line open.
        slaveHold = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveHold < 0)
            failErrno(path);
        makeRaw(slaveHold);
        pty = true;
        setNonBlocking();
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
    }

    void openDevice(const std::string& path)
    {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            failErrno(path);
        makeRaw(fd);
        setNonBlocking();
    }

    void setNonBlocking()
    {
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
            failErrno("fcntl");
    }

    // A rate in the settings stands; otherwise a pty takes the rate the host set
    // on it, and a real device needs none: its wire takes the time itself.
    Clock::duration currentByteTime() const
    {
        const uint32_t baud = fixedBaud != 0 ? fixedBaud : pty ? lineRate(fd) : 0;
        if (baud == 0)
            return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
    }

    void receive(Clock::duration byteTime)
    {
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0)
            fail(got == 0 ? std::string("the line hung up") : std::string("read: ") + std::strerror(errno));
        bool hangUp = false;
        const unsigned long long total = receivedCount + static_cast<unsigned long long>(got);
        if (options.hangupAfter != 0 && total >= options.hangupAfter) {
            got = static_cast<ssize_t>(options.hangupAfter - receivedCount);
            hangUp = true;
        }
        receivedCount += static_cast<unsigned long long>(got);
        if (capture) {
            std::fwrite(buffer, 1, static_cast<size_t>(got), capture);
            std::fflush(capture);
        }
        // Each byte reaches the camera one byte time after the one before it.
        const Clock::time_point now = Clock::now();
        txFree = std::max(txFree, now);
        std::vector<Output> outputs;
        for (ssize_t i = 0; i < got; ++i) {
            txFree += byteTime;
            camera.receive(static_cast<unsigned char>(buffer[i]), outputs);
            for (const Output& out : outputs) {
                const auto delay =
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(out.delaySeconds));
                Clock::time_point at = std::max(rxFree, txFree + delay);
                for (char c : out.bytes) {
                    at += byteTime;
                    outgoing.push_back({at, c});
                }
                rxFree = at;
            }
            outputs.clear();
        }
        if (hangUp) {
            // The line is pulled: the host's side of it hangs up.
            if (slaveHold >= 0)
                close(slaveHold);
            close(fd);
            std::fprintf(stderr, "quelt-camsim: line closed after %llu bytes\n", receivedCount);
            std::exit(0);
        }
    }

    // Puts every answer byte whose time has come on the line.
    void sendDue(Clock::time_point now)
    {
        std::string due;
        for (const WireByte& b : outgoing) {
            if (b.arrival > now)
                break;
            due += b.value;
        }
        if (due.empty() || blocked)
            return;
        const ssize_t put = write(fd, due.data(), due.size());
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            failErrno("write");
        const size_t sent = put > 0 ? static_cast<size_t>(put) : 0;
        outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
        // The host is not reading: wait until the line takes bytes again.
        blocked = sent < due.size();
    }

    const Options& options;
    const uint32_t fixedBaud;
    clsersim::Camera camera;
    int fd = -1;
    int slaveHold = -1;
    bool pty = false;
    bool blocked = false;
    std::FILE* capture = nullptr;
    unsigned long long receivedCount = 0;
    Clock::time_point txFree{};
    Clock::time_point rxFree{};
    std::deque<WireByte> outgoing;
};

} // namespace

// A settings file is a regular file of sensible size: a FIFO or device would hold the
// reading for ever. A missing one means the defaults.
void checkSettingsFile(const std::string& path)
{
    if (path.empty())
        return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        failErrno("--settings " + path);
    }
    struct stat facts {};
    const bool regular = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
    close(fd);
    if (!regular)
        usageError("--settings " + path + " is no regular file");
    if (facts.st_size > (1 << 20))
        usageError("--settings " + path + " is larger than 1 MiB");
}

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    checkSettingsFile(options.settings);
    const clsersim::LibraryConfig config = clsersim::loadConfig(options.settings);
    if (options.port >= config.ports.size())
        fail("no [port" + std::to_string(options.port) + "] in the settings");
    CameraLine line(options, config, config.ports[options.port]);
    line.serve();
}
