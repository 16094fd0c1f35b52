// One serial device, held exclusively while this object lives. The library's
// only door to the operating system: one implementation file per OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace clsertty {

enum class FlowControl { None, RtsCts, XonXoff };

// What a line operation came to. `reason` carries the system's own text.
struct LineResult {
    enum Kind {
        Ok,
        Timeout,
        InUse,    // another program (or this one) holds the device
        Unusable, // missing, not a serial device, no permission, a setting refused
        Gone,     // the device went away (an adapter pulled, the far end of a pty closed)
    };
    Kind kind = Ok;
    std::string reason;

    bool ok() const { return kind == Ok; }
};

class SerialLine {
public:
    // Opens `device` raw, 8 data bits, no parity, one stop bit, at 9600 bit/s,
    // with the given flow control. Null with `result` saying why on failure.
    static std::unique_ptr<SerialLine> open(const std::string& device, FlowControl flow, LineResult& result);

    // Gives the device back with the settings it had before.
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // One of the rates of the Camera Link rate codes, 9600 to 921600.
    LineResult setSpeed(uint32_t bitsPerSecond);
    // Reads or writes all `size` bytes within `timeoutMs`; `size` comes back as
    // the count moved. A short count comes with Timeout or the failure.
    LineResult read(uint8_t* data, uint32_t& size, uint32_t timeoutMs);
    LineResult write(const uint8_t* data, uint32_t& size, uint32_t timeoutMs);
    LineResult bytesWaiting(uint32_t& count);
    // Drops what waits in both directions.
    LineResult flush();

    struct Handle;

private:
    explicit SerialLine(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle;
};

// The file this library was loaded from; empty when the loader cannot say.
std::string libraryFilePath();

// The library's own files (its settings, its log) are only ever regular files:
// a directory, FIFO or device is refused without blocking, with `reason` saying so.
enum class OwnFile { Read, Missing, Refused };
// The whole file into `text`, refused when longer than maxSize bytes.
OwnFile readOwnFile(const std::string& path, size_t maxSize, std::string& text, std::string& reason);
// Opened for appending, created when missing. Null with `reason` on failure.
std::FILE* openOwnFileForAppending(const std::string& path, std::string& reason);

} // namespace clsertty
