// Serial devices through termios.
#include "SerialLine.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace clsertty {

namespace {

using Clock = std::chrono::steady_clock;

struct Speed {
    uint32_t bitsPerSecond;
    speed_t value;
};

// termios knows rates only by its own constants.
constexpr Speed speeds[] = {
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

LineResult failure(LineResult::Kind kind, const std::string& what, int error)
{
    return {kind, what + ": " + std::strerror(error)};
}

// Errors by which a device tells that it is no longer there.
bool isGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

LineResult ioFailure(const char* what, int error)
{
    return failure(isGone(error) ? LineResult::Gone : LineResult::Unusable, what, error);
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the line to become ready for `events` until the deadline.
LineResult await(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ioFailure("poll", errno);
        if (ready == 0)
            return {LineResult::Timeout, {}};
        // A hung-up line may still hold bytes to read; the read tells.
        if ((entry.revents & events) != 0)
            return {};
        if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return {LineResult::Gone, "the line hung up"};
    }
}

// Moves all `size` bytes, one read or write (`step`) at a time, before one deadline.
template <typename Step>
LineResult transfer(int fd, short events, uint32_t& size, uint32_t timeoutMs, const char* what, Step step)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const uint32_t wanted = size;
    size = 0;
    while (size < wanted) {
        const ssize_t moved = step(size, wanted - size);
        if (moved > 0) {
            size += static_cast<uint32_t>(moved);
            continue;
        }
        // With a minimum of one byte only a hung-up line reads empty.
        if (moved == 0 && events == POLLIN)
            return {LineResult::Gone, "the line hung up"};
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && errno != EAGAIN)
            return ioFailure(what, errno);
        const LineResult ready = await(fd, events, deadline);
        if (!ready.ok())
            return ready;
    }
    return {};
}

} // namespace

struct SerialLine::Handle {
    int fd = -1;
    termios saved{};
};

std::unique_ptr<SerialLine> SerialLine::open(const std::string& device, FlowControl flow, LineResult& result)
{
    // No controlling terminal, no blocking on a modem line, not inherited by programs we do not start.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result = failure(errno == EBUSY ? LineResult::InUse : LineResult::Unusable, "cannot open", errno);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    auto refuse = [&](LineResult::Kind kind, const char* what, int error) {
        result = failure(kind, what, error);
        ::close(fd);
        return nullptr;
    };
    if (::tcgetattr(fd, &handle->saved) != 0)
        return refuse(LineResult::Unusable, "not a serial device", errno);
    // flock keeps out every other program that asks, root too; TIOCEXCL keeps
    // out even those that do not ask, except root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? LineResult::InUse : LineResult::Unusable, "in use by another program",
                      errno);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return refuse(LineResult::Unusable, "cannot take it for ourselves", errno);

    termios raw = handle->saved;
    ::cfmakeraw(&raw);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flow == FlowControl::RtsCts)
        raw.c_cflag |= CRTSCTS;
    if (flow == FlowControl::XonXoff)
        raw.c_iflag |= IXON | IXOFF;
    // One byte makes a read return: with no minimum an empty read would look like a hang-up.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        return refuse(LineResult::Unusable, "cannot set raw 8N1", error);
    }
    ::tcflush(fd, TCIOFLUSH);
    result = {};
    return std::unique_ptr<SerialLine>(new SerialLine(std::move(handle)));
}

SerialLine::SerialLine(std::unique_ptr<Handle> owned) : handle(std::move(owned)) {}

SerialLine::~SerialLine()
{
    // At once rather than after the output drained: a line held up by flow
    // control would otherwise keep the caller for ever.
    ::tcsetattr(handle->fd, TCSANOW, &handle->saved);
    // Exclusive mode outlives this descriptor when someone else holds the device open.
    ::ioctl(handle->fd, TIOCNXCL);
    ::close(handle->fd);
}

LineResult SerialLine::setSpeed(uint32_t bitsPerSecond)
{
    const Speed* speed = nullptr;
    for (const Speed& entry : speeds)
        if (entry.bitsPerSecond == bitsPerSecond)
            speed = &entry;
    if (!speed)
        return failure(LineResult::Unusable, "rate", EINVAL);
    termios settings{};
    if (::tcgetattr(handle->fd, &settings) != 0)
        return ioFailure("tcgetattr", errno);
    ::cfsetispeed(&settings, speed->value);
    ::cfsetospeed(&settings, speed->value);
    if (::tcsetattr(handle->fd, TCSANOW, &settings) != 0)
        return ioFailure("tcsetattr", errno);
    return {};
}

LineResult SerialLine::read(uint8_t* data, uint32_t& size, uint32_t timeoutMs)
{
    const int fd = handle->fd;
    return transfer(fd, POLLIN, size, timeoutMs, "read",
                    [fd, data](uint32_t done, uint32_t left) { return ::read(fd, data + done, left); });
}

LineResult SerialLine::write(const uint8_t* data, uint32_t& size, uint32_t timeoutMs)
{
    const int fd = handle->fd;
    return transfer(fd, POLLOUT, size, timeoutMs, "write",
                    [fd, data](uint32_t done, uint32_t left) { return ::write(fd, data + done, left); });
}

LineResult SerialLine::bytesWaiting(uint32_t& count)
{
    int waiting = 0;
    if (::ioctl(handle->fd, FIONREAD, &waiting) != 0)
        return ioFailure("FIONREAD", errno);
    // A hung-up line still counts its leftovers; only poll sees the hang-up.
    pollfd entry{handle->fd, 0, 0};
    if (waiting == 0 && ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return {LineResult::Gone, "the line hung up"};
    count = static_cast<uint32_t>(waiting);
    return {};
}

LineResult SerialLine::flush()
{
    if (::tcflush(handle->fd, TCIOFLUSH) != 0)
        return ioFailure("tcflush", errno);
    return {};
}

std::string libraryFilePath()
{
    static int anchor;
    Dl_info info{};
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

OwnFile readOwnFile(const std::string& path, size_t maxSize, std::string& text, std::string& reason)
{
    text.clear();
    // Non-blocking, so that a FIFO without a partner cannot hold the caller in open().
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        if (errno == ENOENT)
            return OwnFile::Missing;
        reason = std::strerror(errno);
        return OwnFile::Refused;
    }
    struct stat facts {};
    OwnFile outcome = OwnFile::Read;
    if (fstat(file, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        reason = "no regular file";
        outcome = OwnFile::Refused;
    }
    char buffer[16384];
    while (outcome == OwnFile::Read) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = std::strerror(errno);
            outcome = OwnFile::Refused;
        } else if (got == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(got) > maxSize) {
            reason = "longer than " + std::to_string(maxSize) + " bytes";
            outcome = OwnFile::Refused;
        } else {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(file);
    if (outcome != OwnFile::Read)
        text.clear();
    return outcome;
}

std::FILE* openOwnFileForAppending(const std::string& path, std::string& reason)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (file < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat facts {};
    if (fstat(file, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(file);
        reason = "no regular file";
        return nullptr;
    }
    std::FILE* stream = fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(file, "a") : nullptr;
    if (!stream) {
        reason = std::strerror(errno);
        ::close(file);
    }
    return stream;
}

} // namespace clsertty
