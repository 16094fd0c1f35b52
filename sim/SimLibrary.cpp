// The exported Camera Link serial functions and the state behind them: one
// library-wide configuration, one state per simulated port, one record file.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClSerSimApi.h"
#include "SimCamera.h"
#include "SimConfig.h"
#include "SimModule.h"

namespace clsersim {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many bytes in flight a write waits for the wire, as a real
// transmit buffer would fill up.
constexpr uint32_t kTransmitBacklog = 4096;

// A byte on the line back to the host, together with the time from which a read may take it.
struct WireByte {
    Clock::time_point arrival;
    unsigned char value;
};

// One simulated port with its camera. Every field is guarded by `mutex`.
struct Port {
    // byteTime is 10^10 ns divided by the baud, which is ten bit times. For example, 9600 baud
    // gives 1,041,666 ns, or about 1.04 ms per byte.
    Port(int portIndex, const PortConfig& config, double scale)
        : index(portIndex), cfg(config), timeScale(scale),
          byteTime(config.baud == 0 ? Clock::duration::zero()
                                    : std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::nanoseconds(10'000'000'000LL / config.baud))),
          camera(config.camera, scale)
    {
    }

    const int index;
    // This refers into Library::cfg.ports. That config is const and outlives the ports, so the
    // reference stays valid.
    const PortConfig& cfg;
    const double timeScale;
    const Clock::duration byteTime; // ten bit times; zero without a baud

    std::mutex mutex;
    std::condition_variable arrived;
    bool open = false;
    uint64_t initCalls = 0;
    uint64_t flushCalls = 0;
    uint64_t baudCalls = 0;
    uint64_t writeCalls = 0;
    // Both times are moved to the present on init and are only pushed forward by writes and
    // scheduling, which keeps bytes queued in arrival order.
    Clock::time_point txFree{}; // when the line to the camera is next idle
    Clock::time_point rxFree{}; // when the line back to the host is next idle
    std::deque<WireByte> received;
    Camera camera;

    // Scales a time-out given in milliseconds, so 500 ms with a scale of 0.1 becomes 50 ms.
    Clock::duration scaled(uint32_t ms) const
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms * timeScale));
    }

    // Puts the camera's answers on the line back, from fixed arrival times so
    // that late wake-ups of the reader never add up.
    void schedule(Clock::time_point lineDone, const std::vector<Output>& outputs)
    {
        // Each answer starts at its delay after the line's last byte, but never before the
        // previous answer has finished. Its bytes then follow one byteTime apart, so the first
        // byte arrives one byteTime after the start.
        for (const Output& out : outputs) {
            const auto delay =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(out.delaySeconds));
            Clock::time_point t = std::max(rxFree, lineDone + delay);
            for (char c : out.bytes) {
                t += byteTime;
                received.push_back({t, static_cast<unsigned char>(c)});
            }
            rxFree = t;
        }
    }

    // Bytes left over from an earlier session are dropped, and both lines count as idle from now.
    void reset(Clock::time_point now)
    {
        received.clear();
        txFree = rxFree = now;
    }
};

class Record {
public:
    // An empty path, or a file that fopen cannot open, leaves recording disabled. The file is
    // opened for appending, so earlier records are kept.
    explicit Record(const std::string& path) : file(path.empty() ? nullptr : std::fopen(path.c_str(), "ab")) {}
    ~Record()
    {
        if (file)
            std::fclose(file);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    bool enabled() const { return file != nullptr; }

    // One line per call, flushed at once so that a reader in another process sees whole lines.
    void line(const std::string& text)
    {
        if (!file)
            return;
        // The mutex keeps lines from threads on different ports from interleaving.
        std::lock_guard<std::mutex> lock(mutex);
        const std::string withEnd = text + '\n';
        std::fwrite(withEnd.data(), 1, withEnd.size(), file);
        std::fflush(file);
    }

private:
    std::mutex mutex;
    std::FILE* file;
};

struct Library {
    // cfg is declared before record, so the record is built from the moved config's recordPath.
    // Each Port refers to its entry in cfg.ports.
    explicit Library(LibraryConfig config) : cfg(std::move(config)), record(cfg.recordPath)
    {
        for (size_t i = 0; i < cfg.ports.size(); ++i) {
            ports.push_back(std::make_unique<Port>(static_cast<int>(i), cfg.ports[i], cfg.timeoutScale));
        }
    }

    const LibraryConfig cfg;
    Record record;
    std::vector<std::unique_ptr<Port>> ports;

    // The handle given to callers is the Port's own address. It is matched against every port, so
    // an unknown pointer gives nullptr and is never dereferenced.
    Port* find(void* ref) const
    {
        for (const auto& p : ports) {
            if (p.get() == ref)
                return p.get();
        }
        return nullptr;
    }
};

// The library's own file name with ".ini" in place of its extension.
std::string configPath()
{
    // Without a module path the file is looked up as "clsersim.ini" in the working directory.
    // Otherwise, for example, "/x/clsersim.so" gives "/x/clsersim.ini".
    const std::string path = modulePath();
    if (path.empty())
        return "clsersim.ini";
    return std::filesystem::path(path).replace_extension(".ini").string();
}

std::mutex g_libraryMutex;
std::unique_ptr<Library> g_library;

// The configuration is read on first use, from beside the file this library was loaded from.
Library& library()
{
    // The global lock ensures that concurrent first calls load the file only once.
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    if (!g_library)
        g_library = std::make_unique<Library>(loadConfig(configPath()));
    return *g_library;
}

std::string hexBytes(const int8_t* data, uint32_t count)
{
    // A "-" keeps a fixed field count in record lines that carry no bytes.
    if (count == 0)
        return "-";
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Copies a text into a caller's buffer with the size conventions of the API.
int32_t answerText(const std::string& text, bool sizeZero, bool unterminated, int8_t* buffer, uint32_t* size)
{
    // The checks run in this order: a missing size pointer fails, then a size-zero answer reports
    // 0 bytes as success. Next a buffer that is missing or too short either gets an unterminated
    // copy of *size bytes or is told the needed size. For example, "SimPort0" needs 9 bytes.
    if (size == nullptr)
        return kErrBufferTooSmall;
    if (sizeZero) {
        *size = 0;
        return kOk;
    }
    if (buffer == nullptr || *size < text.size() + 1) {
        if (unterminated && buffer != nullptr) {
            std::memcpy(buffer, text.data(), *size);
            return kOk;
        }
        *size = static_cast<uint32_t>(text.size() + 1);
        return kErrBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<uint32_t>(text.size() + 1);
    return kOk;
}

std::string portName(const Port* port)
{
    // An unknown handle is recorded as port -1.
    return std::to_string(port ? port->index : -1);
}

} // namespace

} // namespace clsersim

using namespace clsersim;

extern "C" {

int32_t clSerialInit(uint32_t serialIndex, void** serialRefPtr)
{
    Library& lib = library();
    int32_t result = kOk;
    // An invalid index is still recorded, with the result it produced.
    if (serialIndex >= lib.ports.size() || serialRefPtr == nullptr) {
        result = kErrInvalidIndex;
    } else {
        Port& port = *lib.ports[serialIndex];
        std::lock_guard<std::mutex> lock(port.mutex);
        *serialRefPtr = nullptr;
        // The call counter grows on every call to a valid index, so a fault list such as "2" hits
        // the second attempt whether or not the first one succeeded. A configured fault takes
        // precedence over the port-in-use check.
        if (port.cfg.initFailAt.contains(++port.initCalls)) {
            result = port.cfg.initFailCode;
        } else if (port.open) {
            result = kErrPortInUse;
        } else {
            port.open = true;
            // Opening clears any answers still queued from the last session.
            port.reset(Clock::now());
            *serialRefPtr = &port;
        }
    }
    lib.record.line("init " + std::to_string(serialIndex) + " " + std::to_string(result));
    return result;
}

int32_t clSerialClose(void* serialRef)
{
    Library& lib = library();
    Port* port = lib.find(serialRef);
    int32_t result = kErrInvalidReference;
    if (port) {
        std::lock_guard<std::mutex> lock(port->mutex);
        if (port->open) {
            port->open = false;
            port->received.clear();
            // Wakes any blocked read, which then sees the port closed and returns
            // kErrInvalidReference.
            port->arrived.notify_all();
            result = kOk;
        }
    }
    lib.record.line("close " + portName(port) + " " + std::to_string(result));
    return result;
}

int32_t clSerialWrite(void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    Library& lib = library();
    Port* port = lib.find(serialRef);
    const uint32_t requested = bufferSize ? *bufferSize : 0;
    // Calls rejected here or on a closed port do not advance writeCalls, so fault lists count only
    // writes on open ports.
    if (!port || !bufferSize || (!buffer && requested > 0)) {
        if (bufferSize)
            *bufferSize = 0;
        lib.record.line("write " + portName(port) + " " + std::to_string(requested) + " 0 " +
                        std::to_string(kErrInvalidReference) + " - " + std::to_string(serialTimeout));
        return kErrInvalidReference;
    }
    std::unique_lock<std::mutex> lock(port->mutex);
    if (!port->open) {
        *bufferSize = 0;
        lock.unlock();
        lib.record.line("write " + portName(port) + " " + std::to_string(requested) + " 0 " +
                        std::to_string(kErrInvalidReference) + " - " + std::to_string(serialTimeout));
        return kErrInvalidReference;
    }
    const PortConfig& cfg = port->cfg;
    const uint64_t call = ++port->writeCalls;
    // For example, with write_max 8 and a timeout fault whose accept count is 3, a 20-byte write
    // takes 3 bytes. A refusal takes none.
    uint32_t accepted = requested;
    if (cfg.writeMax != 0)
        accepted = std::min(accepted, cfg.writeMax);
    int32_t result = kOk;
    if (cfg.writeRefuseAt.contains(call)) {
        accepted = 0;
        result = cfg.writeFaultCode;
    } else if (cfg.writeTimeoutAt.contains(call)) {
        accepted = std::min(accepted, cfg.writeTimeoutAccept);
        result = cfg.writeFaultCode;
    }

    const Clock::time_point now = Clock::now();
    // A line that has been idle starts sending now, not at a past idle time.
    port->txFree = std::max(port->txFree, now);
    std::vector<Output> outputs;
    bool answered = false;
    for (uint32_t i = 0; i < accepted; ++i) {
        // Each byte is finished before the camera sees it, so when it ends a line the answers are
        // scheduled from that byte's finish time. Without a baud, answers start exactly at their
        // delay after the call.
        port->txFree += port->byteTime;
        port->camera.receive(static_cast<unsigned char>(buffer[i]), outputs);
        if (!outputs.empty()) {
            port->schedule(port->txFree, outputs);
            outputs.clear();
            answered = true;
        }
    }
    if (answered)
        port->arrived.notify_all();
    *bufferSize = cfg.writeReported.value_or(accepted);
    if (cfg.writeResult)
        result = *cfg.writeResult;
    const Clock::time_point wireIdle = port->txFree;
    // Recorded under the port's lock, so the record keeps the order the camera saw.
    if (lib.record.enabled()) {
        lib.record.line("write " + portName(port) + " " + std::to_string(requested) + " " + std::to_string(accepted) +
                        " " + std::to_string(result) + " " + hexBytes(buffer, accepted) + " " +
                        std::to_string(serialTimeout));
    }
    lock.unlock();

    // A faulted write blocks for its scaled time-out. Otherwise the call waits until at most
    // kTransmitBacklog byte times remain in flight, which is about 4.27 s worth at 9600 baud.
    if (result != kOk) {
        // A refused or timed-out write takes its (scaled) time-out.
        std::this_thread::sleep_until(now + port->scaled(serialTimeout));
    } else if (wireIdle - now > port->byteTime * kTransmitBacklog) {
        std::this_thread::sleep_until(wireIdle - port->byteTime * kTransmitBacklog);
    }
    return result;
}

int32_t clSerialRead(void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    Library& lib = library();
    Port* port = lib.find(serialRef);
    // Failed reads on invalid handles are not recorded.
    if (!port || !bufferSize || (!buffer && *bufferSize > 0)) {
        if (bufferSize)
            *bufferSize = 0;
        return kErrInvalidReference;
    }
    const uint32_t wanted = *bufferSize;
    uint32_t got = 0;
    const Clock::time_point start = Clock::now();
    // A byte that arrives within the time-out is waited for; when nothing
    // will come in that time the read gives up after the scaled time-out.
    const Clock::time_point realDeadline = start + std::chrono::milliseconds(serialTimeout);
    // With a 1000 ms time-out and a scale of 0.01, a byte due at 800 ms is still waited for. If
    // nothing is due within 1000 ms, the read gives up after 10 ms.
    const Clock::time_point silenceDeadline = start + port->scaled(serialTimeout);
    std::unique_lock<std::mutex> lock(port->mutex);
    while (port->open) {
        const Clock::time_point now = Clock::now();
        // Bytes are queued in arrival order, so taking them from the front until one is still on
        // its way yields exactly those already due.
        while (got < wanted && !port->received.empty() && port->received.front().arrival <= now) {
            buffer[got++] = static_cast<int8_t>(port->received.front().value);
            port->received.pop_front();
        }
        // A read of zero bytes returns at once.
        if (got == wanted)
            break;
        Clock::time_point wake;
        if (!port->received.empty() && port->received.front().arrival <= realDeadline) {
            wake = port->received.front().arrival;
        } else if (now < silenceDeadline) {
            wake = silenceDeadline;
        } else {
            break;
        }
        // A notify from a write or close ends the wait early, and the loop then checks the queue
        // and the open flag again.
        port->arrived.wait_until(lock, wake);
    }
    const bool open = port->open;
    *bufferSize = port->cfg.readReported.value_or(got);
    // A configured result wins over everything. Otherwise a closed port gives an invalid
    // reference, a full buffer gives OK, and a partial read gives a time-out. Bytes already copied
    // stay in the buffer in every case.
    const int32_t result = port->cfg.readResult ? *port->cfg.readResult
                           : !open              ? kErrInvalidReference
                           : got == wanted      ? kOk
                                                : kErrTimeout;
    if (lib.cfg.recordReads) {
        lib.record.line("read " + portName(port) + " " + std::to_string(wanted) + " " + std::to_string(*bufferSize) +
                        " " + std::to_string(result) + " " + std::to_string(serialTimeout));
    }
    return result;
}

int32_t clGetNumSerialPorts(uint32_t* numSerialPorts)
{
    if (!numSerialPorts)
        return kErrBufferTooSmall;
    const Library& lib = library();
    *numSerialPorts = lib.cfg.portsClaimed.value_or(static_cast<uint32_t>(lib.ports.size()));
    return kOk;
}

int32_t clGetSerialPortIdentifier(uint32_t serialIndex, int8_t* portID, uint32_t* bufferSize)
{
    Library& lib = library();
    if (serialIndex >= lib.ports.size())
        return kErrInvalidIndex;
    // The identifier comes from the library configuration and needs no open port.
    const PortConfig& cfg = lib.cfg.ports[serialIndex];
    return answerText(cfg.identifier, cfg.identifierSize0, lib.cfg.textsUnterminated, portID, bufferSize);
}

#ifndef CLSERSIM_WITHOUT_FLUSH
int32_t clFlushPort(void* serialRef)
{
    Library& lib = library();
    Port* port = lib.find(serialRef);
    int32_t result = kErrInvalidReference;
    if (port) {
        std::lock_guard<std::mutex> lock(port->mutex);
        // Calls are counted even on closed ports. A configured fault comes first, and a closed
        // port without one gives an invalid reference.
        if (port->cfg.flushFailAt.contains(++port->flushCalls)) {
            result = kErrFlushFailed;
        } else if (port->open) {
            // The camera's answers still on their way are dropped as well.
            port->received.clear();
            // Resetting rxFree lets later answers start from now instead of queuing behind the
            // dropped ones.
            port->rxFree = Clock::now();
            result = kOk;
        }
    }
    lib.record.line("flush " + portName(port) + " " + std::to_string(result));
    return result;
}
#endif

int32_t clGetNumBytesAvail(void* serialRef, uint32_t* numBytes)
{
    Port* port = library().find(serialRef);
    if (!port || !numBytes)
        return kErrInvalidReference;
    std::lock_guard<std::mutex> lock(port->mutex);
    const Clock::time_point now = Clock::now();
    uint32_t count = 0;
    // Only bytes whose arrival time has passed count. The loop stops at the first future byte,
    // because later ones arrive later still.
    for (const WireByte& b : port->received) {
        if (b.arrival > now)
            break;
        ++count;
    }
    *numBytes = port->cfg.availClaimed.value_or(count);
    return kOk;
}

int32_t clSetBaudRate(void* serialRef, uint32_t baudRate)
{
    Library& lib = library();
    Port* port = lib.find(serialRef);
    int32_t result = kErrInvalidReference;
    if (port) {
        std::lock_guard<std::mutex> lock(port->mutex);
        // Only powers of two from 1 to 128 pass, which gives eight codes. The port's byteTime is
        // fixed at construction, so an accepted code does not change the simulated speed.
        const bool knownCode = baudRate != 0 && baudRate <= 128 && (baudRate & (baudRate - 1)) == 0;
        if (port->cfg.baudFailAt.contains(++port->baudCalls) || !knownCode)
            result = kErrBaudRateNotSupported;
        else if (port->open)
            result = kOk;
    }
    lib.record.line("baud " + portName(port) + " " + std::to_string(baudRate) + " " + std::to_string(result));
    return result;
}

int32_t clGetManufacturerInfo(int8_t* manufacturerName, uint32_t* bufferSize, uint32_t* version)
{
    const LibraryConfig& cfg = library().cfg;
    // The version is written even when the text part of the call fails.
    if (version)
        *version = cfg.version;
    return answerText(cfg.manufacturer, cfg.manufacturerSize0, cfg.textsUnterminated, manufacturerName, bufferSize);
}

int32_t clSimRestart()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    // Reloading is refused while any port is open, because callers still hold handles into the
    // current library.
    if (g_library) {
        for (const auto& port : g_library->ports) {
            std::lock_guard<std::mutex> portLock(port->mutex);
            if (port->open)
                return kErrPortInUse;
        }
    }
    // The next API call rebuilds the library from the configuration file, with fresh counters and
    // cameras.
    g_library.reset();
    return kOk;
}

} // extern "C"
