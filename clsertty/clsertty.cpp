// The Camera Link serial functions over ordinary serial devices: every device
// named in the settings is one port.
#include "ClSerialApi.h"
#include "SerialLine.h"
#include "TtySettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#define CLSERTTY_DECLARE(name, parameters) int32_t CLSERIAL_CALL name parameters;
CLSERIAL_ENTRY_POINTS(CLSERTTY_DECLARE)
#undef CLSERTTY_DECLARE
}

namespace clsertty {

namespace {

const char* const manufacturer = "LorvexTTY";

struct RateCode {
    uint32_t code;
    uint32_t bitsPerSecond;
};

constexpr RateCode rateCodes[] = {
    {CL_BAUDRATE_9600, 9600},     {CL_BAUDRATE_19200, 19200},   {CL_BAUDRATE_38400, 38400},
    {CL_BAUDRATE_57600, 57600},   {CL_BAUDRATE_115200, 115200}, {CL_BAUDRATE_230400, 230400},
    {CL_BAUDRATE_460800, 460800}, {CL_BAUDRATE_921600, 921600},
};

// Failures go to the settings' log file, else to standard error, one line
// each, so that whoever cannot open a camera learns which device and why.
class Log {
public:
    explicit Log(const std::string& path)
    {
        std::string reason;
        file = path.empty() ? nullptr : openOwnFileForAppending(path, reason);
        if (!path.empty() && !file)
            line("log " + path + " not used (" + reason + "); failures go to standard error");
    }
    ~Log()
    {
        if (file)
            std::fclose(file);
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void line(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::FILE* out = file ? file : stderr;
        std::fprintf(out, "clsertty: %s\n", text.c_str());
        std::fflush(out);
    }

private:
    std::mutex mutex;
    std::FILE* file = nullptr;
};

struct Port {
    explicit Port(PortSettings portSettings) : settings(std::move(portSettings)) {}

    const PortSettings settings;
    std::mutex mutex;
    // Shared with calls in progress, so that a close during a read leaves the
    // read its device until it returns.
    std::shared_ptr<SerialLine> line;
    // Set once the device went away: every later call fails at once.
    bool gone = false;
};

struct Library {
    explicit Library(const TtySettings& settings) : log(settings.logPath)
    {
        for (const PortSettings& port : settings.ports)
            ports.push_back(std::make_unique<Port>(port));
        for (const std::string& problem : settings.problems)
            log.line("settings: " + problem);
    }

    Log log;
    std::vector<std::unique_ptr<Port>> ports;

    Port* find(void* ref) const
    {
        for (const auto& port : ports)
            if (port.get() == ref)
                return port.get();
        return nullptr;
    }
};

// Far more than any list of serial devices needs.
constexpr size_t maxSettingsSize = 1 << 20;

TtySettings loadSettings()
{
    const std::string iniPath = settingsPathBeside(libraryFilePath());
    std::string text;
    std::string reason;
    const OwnFile read = iniPath.empty() ? OwnFile::Missing : readOwnFile(iniPath, maxSettingsSize, text, reason);
    const size_t slash = iniPath.find_last_of("/\\");
    const char* devices = std::getenv("CLSERTTY_DEVICES");
    // A settings file that cannot be read counts as none, so CLSERTTY_DEVICES still names the ports.
    TtySettings settings =
        parseSettings(read == OwnFile::Read, text, slash == std::string::npos ? "" : iniPath.substr(0, slash + 1),
                      devices ? devices : "");
    if (read == OwnFile::Refused)
        settings.problems.insert(settings.problems.begin(), iniPath + " not read (" + reason + ")");
    return settings;
}

std::mutex libraryMutex;
std::unique_ptr<Library> library;

// Read on first use, from beside the file this library was loaded from.
Library& theLibrary()
{
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (!library)
        library = std::make_unique<Library>(loadSettings());
    return *library;
}

// The open line of a reference, or the code to return: a closed port, an
// unknown reference and a device that went away are all invalid references.
int32_t openLine(void* ref, Port*& port, std::shared_ptr<SerialLine>& line)
{
    port = theLibrary().find(ref);
    if (!port)
        return CL_ERR_INVALID_REFERENCE;
    std::lock_guard<std::mutex> lock(port->mutex);
    if (!port->line || port->gone)
        return CL_ERR_INVALID_REFERENCE;
    line = port->line;
    return CL_ERR_NO_ERR;
}

// Turns a line's result into the call's code, `failureCode` for a failure
// that leaves the device in place; a vanished device is logged once. The port
// may have been closed and opened anew meanwhile: only its own line counts.
int32_t settle(Port& port, const std::shared_ptr<SerialLine>& line, const LineResult& result, const char* operation,
               int32_t failureCode)
{
    if (result.ok())
        return CL_ERR_NO_ERR;
    if (result.kind == LineResult::Timeout)
        return CL_ERR_TIMEOUT;
    bool firstNews = false;
    if (result.kind == LineResult::Gone) {
        std::lock_guard<std::mutex> lock(port.mutex);
        firstNews = port.line == line && !port.gone;
        port.gone = port.gone || port.line == line;
    }
    if (firstNews || result.kind != LineResult::Gone)
        theLibrary().log.line(port.settings.device + ": " + operation + " failed, " +
                              (result.kind == LineResult::Gone ? "the device is gone: " : "") + result.reason);
    return result.kind == LineResult::Gone ? CL_ERR_INVALID_REFERENCE : failureCode;
}

int32_t answerText(const std::string& text, int8_t* buffer, uint32_t* size)
{
    if (!size)
        return CL_ERR_BUFFER_TOO_SMALL;
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        return CL_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    return CL_ERR_NO_ERR;
}

int32_t transfer(void* ref, int8_t* buffer, uint32_t* size, uint32_t timeoutMs, bool writing)
{
    Port* port = nullptr;
    std::shared_ptr<SerialLine> line;
    if (!size)
        return CL_ERR_INVALID_REFERENCE;
    const int32_t code = openLine(ref, port, line);
    if (code != CL_ERR_NO_ERR || (!buffer && *size > 0)) {
        *size = 0;
        return code != CL_ERR_NO_ERR ? code : CL_ERR_INVALID_REFERENCE;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
    const LineResult result = writing ? line->write(bytes, *size, timeoutMs) : line->read(bytes, *size, timeoutMs);
    return settle(*port, line, result, writing ? "write" : "read", CL_ERR_INVALID_REFERENCE);
}

} // namespace

} // namespace clsertty

using namespace clsertty;

extern "C" {

int32_t CLSERIAL_CALL clSerialInit(uint32_t serialIndex, void** serialRefPtr)
{
    Library& lib = theLibrary();
    if (!serialRefPtr || serialIndex >= lib.ports.size())
        return CL_ERR_INVALID_INDEX;
    *serialRefPtr = nullptr;
    Port& port = *lib.ports[serialIndex];
    std::lock_guard<std::mutex> lock(port.mutex);
    if (port.line) {
        lib.log.line(port.settings.device + ": already open in this program");
        return CL_ERR_PORT_IN_USE;
    }
    LineResult result;
    std::unique_ptr<SerialLine> line = SerialLine::open(port.settings.device, port.settings.flow, result);
    if (!line) {
        lib.log.line(port.settings.device + ": " + result.reason);
        return result.kind == LineResult::InUse ? CL_ERR_PORT_IN_USE : CL_ERR_INVALID_INDEX;
    }
    port.line = std::move(line);
    port.gone = false;
    *serialRefPtr = &port;
    return CL_ERR_NO_ERR;
}

int32_t CLSERIAL_CALL clSerialClose(void* serialRef)
{
    Port* port = theLibrary().find(serialRef);
    if (!port)
        return CL_ERR_INVALID_REFERENCE;
    std::lock_guard<std::mutex> lock(port->mutex);
    if (!port->line)
        return CL_ERR_INVALID_REFERENCE;
    port->line.reset();
    port->gone = false;
    return CL_ERR_NO_ERR;
}

int32_t CLSERIAL_CALL clSerialWrite(void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t timeout)
{
    return transfer(serialRef, buffer, bufferSize, timeout, true);
}

int32_t CLSERIAL_CALL clSerialRead(void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t timeout)
{
    return transfer(serialRef, buffer, bufferSize, timeout, false);
}

int32_t CLSERIAL_CALL clGetNumSerialPorts(uint32_t* numSerialPorts)
{
    if (!numSerialPorts)
        return CL_ERR_BUFFER_TOO_SMALL;
    *numSerialPorts = static_cast<uint32_t>(theLibrary().ports.size());
    return CL_ERR_NO_ERR;
}

int32_t CLSERIAL_CALL clGetSerialPortIdentifier(uint32_t serialIndex, int8_t* portId, uint32_t* bufferSize)
{
    Library& lib = theLibrary();
    if (serialIndex >= lib.ports.size())
        return CL_ERR_INVALID_INDEX;
    return answerText(lib.ports[serialIndex]->settings.device, portId, bufferSize);
}

int32_t CLSERIAL_CALL clFlushPort(void* serialRef)
{
    Port* port = nullptr;
    std::shared_ptr<SerialLine> line;
    const int32_t code = openLine(serialRef, port, line);
    return code != CL_ERR_NO_ERR ? code : settle(*port, line, line->flush(), "flush", CL_ERR_INVALID_REFERENCE);
}

int32_t CLSERIAL_CALL clGetNumBytesAvail(void* serialRef, uint32_t* numBytes)
{
    Port* port = nullptr;
    std::shared_ptr<SerialLine> line;
    if (!numBytes)
        return CL_ERR_INVALID_REFERENCE;
    *numBytes = 0;
    const int32_t code = openLine(serialRef, port, line);
    if (code != CL_ERR_NO_ERR)
        return code;
    return settle(*port, line, line->bytesWaiting(*numBytes), "counting the waiting bytes", CL_ERR_INVALID_REFERENCE);
}

int32_t CLSERIAL_CALL clSetBaudRate(void* serialRef, uint32_t baudRate)
{
    Port* port = nullptr;
    std::shared_ptr<SerialLine> line;
    const int32_t code = openLine(serialRef, port, line);
    if (code != CL_ERR_NO_ERR)
        return code;
    for (const RateCode& rate : rateCodes) {
        if (rate.code != baudRate)
            continue;
        return settle(*port, line, line->setSpeed(rate.bitsPerSecond), "setting the rate",
                      CL_ERR_BAUD_RATE_NOT_SUPPORTED);
    }
    return CL_ERR_BAUD_RATE_NOT_SUPPORTED;
}

int32_t CLSERIAL_CALL clGetManufacturerInfo(int8_t* manufacturerName, uint32_t* bufferSize, uint32_t* version)
{
    if (version)
        *version = CL_DLL_VERSION_1_1;
    return answerText(manufacturer, manufacturerName, bufferSize);
}

} // extern "C"
