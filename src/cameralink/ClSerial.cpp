/*
 * Wraps one loaded Camera Link serial library: the constructor loads it, resolves each entry point
 * named by CLSERIAL_ENTRY_POINTS and throws CL_FAIL_LOAD when the load or any lookup fails. After
 * open, every read, write and flush goes through serialRef. Bytes written and received can be
 * echoed to the log console, raw when echoName is empty, or grouped into named lines by echoText
 * and flushEcho. ClSerialContainer scans a folder for library names and makes one ClSerialPort per
 * port. Each port holds a ClSerial of its own and deletes it.
 */
#include "ClSerial.h"

#include "ControlEscape.h"
#include "Logging.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Echo colours of the port's traffic.
constexpr uint16_t echoWrittenAttribute = 0x0E;
constexpr uint16_t echoReceivedAttribute = 0x0A;
constexpr uint16_t echoRetryAttribute = 0x0C;

// Both the size offered to the library for texts and the length bufferText reads back.
constexpr int32_t textBufferSize = 1024;

// A text the library wrote into a buffer, cut at the buffer's end when it left no terminator.
String::String bufferText(const int8_t* buffer)
{
    // Copies the full buffer and forces its last byte to zero, so a text that filled all 1024
    // bytes keeps its first 1023.
    char text[textBufferSize];
    std::memcpy(text, buffer, sizeof text);
    text[textBufferSize - 1] = 0;
    return text;
}

} // namespace

ClSerial::ClSerial(const String::String& libraryPath)
{
    appLog.log(LogLevel::Info, __FILE__, "ClSerial::ClSerial", "load dll %s", libraryPath.c_str());
    std::string failure;
    // failure receives the platform's reason, logged below when loading fails.
    module = platform::loadLibrary(libraryPath.c_str(), &failure);
    if (!module) {
        appLog.log(LogLevel::Error, __FILE__, "ClSerial::ClSerial", "can not load dll %s: %s", libraryPath.c_str(),
                   failure.c_str());
        // Thrown before any entry point is resolved, so no member refers to the library.
        throw CL_FAIL_LOAD;
    }
    bool complete = true;
// Every entry point is tried and each missing one logged; complete only records that at least one
// was missing.
#define CLSERIAL_RESOLVE(name, parameters)                                                            \
    name = reinterpret_cast<clapi::name##Function>(platform::findSymbol(module, #name));              \
    if (!name) {                                                                                      \
        appLog.log(LogLevel::Error, __FILE__, "ClSerial::ClSerial", "missing entry point %s", #name); \
        complete = false;                                                                             \
    }
    CLSERIAL_ENTRY_POINTS(CLSERIAL_RESOLVE)
#undef CLSERIAL_RESOLVE
    if (!complete) {
        // A library we cannot fully use counts as one that does not load.
        platform::freeLibrary(module);
        module = nullptr;
        throw CL_FAIL_LOAD;
    }
    // No port is open and echo is off until the caller says otherwise.
    serialRef = nullptr;
    echo = false;
    uint32_t claimed = 0;
    clGetNumSerialPorts(&claimed);
    // The library's own count is only logged here; getNumPorts applies the cap, so with
    // maxPortsPerLibrary 4 a library claiming 6 ports gives 4.
    if (claimed > maxPortsPerLibrary)
        appLog.log(LogLevel::Warn, __FILE__, "ClSerial::ClSerial", "%s claims %u ports; only the first %u are used",
                   libraryPath.c_str(), claimed, maxPortsPerLibrary);
    const int32_t count = getNumPorts();
    appLog.log(LogLevel::Info, __FILE__, "ClSerial::ClSerial", "num ports %d", count);
    // Names come from library text and may hold control bytes, hence escapeControls.
    for (int32_t i = 0; i < count; ++i)
        appLog.log(LogLevel::Info, __FILE__, "ClSerial::ClSerial", "port %d - %s", i,
                   escapeControls(getPortName(i).c_str()).c_str());
}

ClSerial::~ClSerial()
{
    // close calls into the library, so it must run before the library is freed.
    close();
    platform::freeLibrary(module);
    module = nullptr;
}

int32_t ClSerial::getNumPorts()
{
    uint32_t count = 0;
    clGetNumSerialPorts(&count);
    return static_cast<int32_t>(count < maxPortsPerLibrary ? count : maxPortsPerLibrary);
}

String::String ClSerial::getPortIdentifier(int32_t index)
{
    int8_t buffer[textBufferSize] = {};
    uint32_t size = textBufferSize;
    // size goes in as the buffer length and comes back as what the library wrote.
    clGetSerialPortIdentifier(static_cast<uint32_t>(index), buffer, &size);
    // A size of zero yields the text "0" instead of the buffer.
    return size == 0 ? String::String("0") : bufferText(buffer);
}

String::String ClSerial::getManufacturerInfo()
{
    int8_t buffer[textBufferSize] = {};
    uint32_t size = textBufferSize;
    uint32_t version = 0;
    // The version is read but not used.
    clGetManufacturerInfo(buffer, &size, &version);
    return size == 0 ? String::String("0") : bufferText(buffer);
}

// With manufacturer "M", identifier "A#7" and index 2, the part after '#' is dropped, giving
// "M#A#Port2".
String::String ClSerial::getPortName(int32_t index)
{
    String::String identifier = getPortIdentifier(index);
    const int32_t hash = identifier.indexOf("#");
    if (hash >= 0)
        identifier = identifier.substring(0, hash);
    return getManufacturerInfo() + "#" + identifier + "#Port" + index;
}

void ClSerial::open(int32_t index)
{
    // Reopening first closes any port held, flushing its pending echo line.
    close();
    const int32_t result = clSerialInit(static_cast<uint32_t>(index), &serialRef);
    if (result != 0 || !serialRef) {
        appLog.log(LogLevel::Error, __FILE__, "ClSerial::open", "can not open port %d (clSerialInit result %d)", index,
                   result);
        throw CL_FAIL_PORT;
    }
    // Discards what was waiting on the newly opened port; a failure here throws CL_FAIL_PORT.
    flush();
}

void ClSerial::close()
{
    // A pending echo line is written out even when no port is open.
    flushEcho();
    if (serialRef) {
        clSerialClose(serialRef);
        serialRef = nullptr;
    }
}

void ClSerial::setBaudRate(uint32_t rateCode)
{
    if (!serialRef || clSetBaudRate(serialRef, rateCode) != 0)
        throw CL_FAIL_PORT;
}

void ClSerial::flush()
{
    if (!serialRef || clFlushPort(serialRef) != 0)
        throw CL_FAIL_PORT;
}

// Sends at most writeChunkSize bytes per call; with size 10 and a chunk size of 4 the calls offer
// 4, 4 and 2. Library errors are only logged. False means writeBufferGiveUpCalls calls in a row
// accepted nothing.
bool ClSerial::writeBuffer(const uint8_t* data, int32_t size)
{
    int32_t position = 0;
    int32_t remaining = size;
    int idleCalls = 0;
    while (remaining > 0) {
        uint32_t chunk = static_cast<uint32_t>(remaining < writeChunkSize ? remaining : writeChunkSize);
        // The library's signature is not const; it only reads the bytes.
        int8_t* bytes = reinterpret_cast<int8_t*>(const_cast<uint8_t*>(data + position));
        const int32_t result = clSerialWrite(serialRef, bytes, &chunk, ioTimeoutMs);
        // Never trust a count beyond what was offered.
        const int32_t accepted = chunk > static_cast<uint32_t>(remaining < writeChunkSize ? remaining : writeChunkSize)
                                     ? 0
                                     : static_cast<int32_t>(chunk);
        if (result == CL_ERR_TIMEOUT)
            appLog.log(LogLevel::Warn, __FILE__, "ClSerial::writeBuffer", "Timeout - written %d remain %d", accepted,
                       remaining);
        else if (result != 0)
            appLog.log(LogLevel::Error, __FILE__, "ClSerial::writeBuffer", "Error %d written %d remain %d", result,
                       accepted, remaining);
        position += accepted;
        remaining -= accepted;
        // A library that keeps taking nothing would hold the caller for ever.
        idleCalls = accepted == 0 ? idleCalls + 1 : 0;
        if (idleCalls >= writeBufferGiveUpCalls)
            return false;
    }
    return true;
}

void ClSerial::echoByte(uint16_t attribute, uint8_t byte)
{
    // No echo unless it is switched on and the console is shown.
    if (!echo || !appLog.consoleShown())
        return;
    if (echoName.empty()) {
        setConsoleAttribute(attribute);
        // Held only while the raw byte is written to the console stream.
        const platform::UntranslatedOutput raw(appLog.getConsoleStream());
        std::fputc(byte, appLog.getConsoleStream());
        return;
    }
    // With a name set, single bytes join the line-grouped echo.
    echoText(attribute, std::string(1, static_cast<char>(byte)));
}

void ClSerial::echoText(uint16_t attribute, const std::string& text)
{
    // One direction per line: what was written and what came back are told apart.
    if (!echoLine.empty() && attribute != echoLineAttribute)
        flushEcho();
    echoLineAttribute = attribute;
    echoLine += text;
    // A line goes out at its line feed, or once it reaches maxEchoLineBytes.
    if (echoLine.back() == '\n' || echoLine.size() >= maxEchoLineBytes)
        flushEcho();
}

void ClSerial::flushEcho()
{
    if (echoLine.empty())
        return;
    // Every echoed line ends in a line feed, so consecutive lines never run together.
    if (echoLine.back() != '\n')
        echoLine += '\n';
    appLog.consoleChunk(echoLineAttribute, escapeControls(echoName) + ": " + echoLine);
    echoLine.clear();
}

// Tries the byte twice; a second failure throws CL_FAIL_WRITE. A byte written on the second try is
// echoed only in the retry notice.
void ClSerial::writeChar(uint8_t byte)
{
    int8_t value = static_cast<int8_t>(byte);
    uint32_t count = 1;
    clSerialWrite(serialRef, &value, &count, ioTimeoutMs);
    if (count == 1) {
        echoByte(echoWrittenAttribute, byte);
        return;
    }
    if (echo && appLog.consoleShown()) {
        if (echoName.empty()) {
            setConsoleAttribute(echoRetryAttribute);
            std::fprintf(appLog.getConsoleStream(), "serialWrite Zweiter Versuch %c", byte);
        } else {
            echoText(echoRetryAttribute, std::string("serialWrite Zweiter Versuch ") + static_cast<char>(byte));
        }
    }
    // The library rewrote count, so it is set back to one byte before the retry.
    count = 1;
    clSerialWrite(serialRef, &value, &count, ioTimeoutMs);
    if (count != 1)
        throw CL_FAIL_WRITE;
}

void ClSerial::writeLine(const String::String& text, bool carriageReturn)
{
    // Each byte goes through writeChar, so each may be retried on its own.
    for (int32_t i = 0; i < text.length(); ++i)
        writeChar(static_cast<uint8_t>(text.c_str()[i]));
    if (carriageReturn)
        writeChar(13);
    writeChar(10);
}

void ClSerial::writeLineCrLf(const String::String& text)
{
    writeLine(text, true);
}

void ClSerial::writeLineLf(const String::String& text)
{
    writeLine(text, false);
}

// True only when exactly one byte came within timeoutMs; only then is it echoed.
bool ClSerial::readByte(uint8_t& byte, uint32_t timeoutMs)
{
    int8_t value = 0;
    uint32_t count = 1;
    clSerialRead(serialRef, &value, &count, timeoutMs);
    if (count != 1)
        return false;
    byte = static_cast<uint8_t>(value);
    echoByte(echoReceivedAttribute, byte);
    return true;
}

uint8_t ClSerial::readChar()
{
    uint8_t byte = 10;
    // A time-out yields a line feed (10), so a caller reading up to the end of a line stops there.
    return readByte(byte, ioTimeoutMs) ? byte : 10;
}

// Reads at most the smaller of what the library reports waiting and maxBytes: with 5 waiting and
// maxBytes 3, three bytes. It stops early at the first read that times out.
std::string ClSerial::readAvailable(uint32_t maxBytes)
{
    std::string received;
    const uint32_t waiting = getNumBytesAvail();
    const uint32_t wanted = waiting < maxBytes ? waiting : maxBytes;
    uint8_t byte = 0;
    while (received.size() < wanted && readByte(byte, drainReadTimeoutMs))
        received += static_cast<char>(byte);
    return received;
}

String::String ClSerial::readLine(const ReadBound* bound)
{
    std::string line;
    // Silence is counted in the waits asked for, as the library measures its time-outs.
    uint32_t silentMs = 0;
    // A camera that streams bytes without a line feed must not hold the reader for ever.
    for (int32_t received = 0; received < maxLineBytes && silentMs < ioTimeoutMs;) {
        // Each wait asks only for what is left of the silence allowance, so gaps add up to at most
        // ioTimeoutMs.
        uint32_t waitMs = ioTimeoutMs - silentMs;
        if (bound) {
            // A bound that has run out throws CL_FAIL_BOUND, even while bytes keep arriving.
            if (bound->over())
                throw CL_FAIL_BOUND;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(bound->deadline - std::chrono::steady_clock::now());
            // With 1000 ms of allowance left, boundSliceMs of 100 and 30 ms to the deadline, the
            // wait is 30 ms; a deadline already reached still waits 1 ms.
            waitMs = std::min({waitMs, boundSliceMs, static_cast<uint32_t>(std::max<int64_t>(left.count(), 1))});
        }
        uint8_t byte = 0;
        if (!readByte(byte, waitMs)) {
            silentMs += waitMs;
            continue;
        }
        // Any received byte restarts the silence count.
        silentMs = 0;
        ++received;
        if (byte == 10)
            break;
        // Control bytes and everything from 0x80 up are dropped.
        if (static_cast<int8_t>(byte) >= 0x20)
            line += static_cast<char>(byte);
    }
    // The line feed itself is never stored, so the result has no line end.
    return line.c_str();
}

uint32_t ClSerial::getNumBytesAvail()
{
    uint32_t count = 0;
    // Reports zero when the library leaves count untouched.
    clGetNumBytesAvail(serialRef, &count);
    return count;
}

// The name is read once, when the port is made.
ClSerialPort::ClSerialPort(ClSerial* serial, int32_t index)
    : index(index), serial(serial), name(serial->getPortName(index))
{
}

ClSerialPort::~ClSerialPort()
{
    // Each port holds its own ClSerial, so deleting it does not affect other ports.
    delete serial;
}

// An empty directory makes the other constructor use the system directory.
ClSerialContainer::ClSerialContainer() : ClSerialContainer(String::String()) {}

ClSerialContainer::ClSerialContainer(const String::String& directory)
{
    const String::String path = directory.length() > 0 ? directory : systemDirectory();
    // With no directory found, no library is loaded and the list stays empty.
    if (path.length() > 0)
        loadLibraries(path);
}

String::String ClSerialContainer::systemDirectory()
{
    bool several = false;
    // When the setting holds several strings, the first is used and a warning is logged.
    const std::string value = platform::cameraLinkDirectory(&several);
    if (several)
        appLog.log(LogLevel::Warn, __FILE__, "ClSerialContainer::systemDirectory",
                   "CLSERIALPATH holds several strings, the first is taken: %s", value.c_str());
    return value.c_str();
}

bool ClSerialContainer::isSerialLibraryName(const String::String& name)
{
    // Lower-cased first, so the name check does not depend on the file name's case.
    return platform::isSerialLibraryName(name.toLowerCase().c_str());
}

// False only when the folder cannot be listed; libraries that fail to load are skipped.
bool ClSerialContainer::loadLibraries(const String::String& directory)
{
    const char separator[2] = {platform::pathSeparator(), 0};
    const bool separatorAtEnd =
        directory.length() > 0 && platform::isPathSeparator(directory.c_str()[directory.length() - 1]);
    // A folder given without a trailing separator gets one, so folder + name below is a full path.
    const String::String folder = separatorAtEnd ? directory : directory + separator;
    std::vector<std::string> names;
    if (!platform::listDirectory(folder.c_str(), names))
        return false;
    for (const std::string& entry : names) {
        const String::String name(entry.c_str());
        if (name == "." || name == ".." || !isSerialLibraryName(name))
            continue;
        const String::String libraryPath = folder + name;
        ClSerial* atHand = nullptr;
        try {
            // The first instance both counts the ports and becomes port 0; each further port loads
            // its own instance from the same path, so 3 ports give 3 instances.
            atHand = new ClSerial(libraryPath);
            const int32_t count = atHand->getNumPorts();
            for (int32_t i = 0; i < count; ++i) {
                if (!atHand)
                    atHand = new ClSerial(libraryPath);
                ports.add(new ClSerialPort(atHand, i));
                // Ownership has passed to the port, so the delete below does not free it.
                atHand = nullptr;
            }
        } catch (...) {
            // One library's trouble must not keep the others from being found.
        }
        // Frees only an instance no port took, as when a library reports zero ports.
        delete atHand;
    }
    return true;
}
