// Serial devices through the Win32 communications functions. A COM port opens
// for one program only, so exclusive use needs nothing more.
#include "SerialLine.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

namespace clsertty {

namespace {

// FormatMessageA allocates the text itself, so it has to be released with LocalFree. If the lookup
// fails, the message is "system error " with the number. System messages end in a line break,
// which the loop strips.
std::string systemText(DWORD error)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? std::string(text, length) : "system error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

LineResult failure(LineResult::Kind kind, const std::string& what, DWORD error)
{
    return {kind, what + ": " + systemText(error)};
}

// An open port whose calls fail has lost its device (an adapter pulled).
LineResult lost(const char* what)
{
    // GetLastError must be read right after the failing call, before any other system call changes
    // it.
    return failure(LineResult::Gone, what, GetLastError());
}

// "COM3" and "\\.\COM3" both name the port; the long form also reaches COM10 and up.
std::string devicePath(const std::string& device)
{
    // rfind with position 0 only tests the prefix, so "COM12" becomes "\\.\COM12" and a path that
    // already has the prefix passes unchanged.
    return device.rfind("\\\\.\\", 0) == 0 ? device : "\\\\.\\" + device;
}

} // namespace

// saved holds the port's settings from open, which the destructor puts back. timeoutsFor starts at
// MAXDWORD, so the first transfer sets the time-outs.
struct SerialLine::Handle {
    HANDLE port = INVALID_HANDLE_VALUE;
    DCB saved{};
    DWORD timeoutsFor = MAXDWORD; // the time-out last given to SetCommTimeouts
};

std::unique_ptr<SerialLine> SerialLine::open(const std::string& device, FlowControl flow, LineResult& result)
{
    // A share mode of 0 asks for the port alone, and without FILE_FLAG_OVERLAPPED every read and
    // write blocks until it completes.
    const HANDLE port =
        CreateFileA(devicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Access denied and sharing violation mean another program holds the port; every other
        // error makes the device unusable.
        result = failure(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? LineResult::InUse
                                                                                          : LineResult::Unusable,
                         "cannot open", error);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->port = port;
    // DCBlength must be filled in before GetCommState accepts the structure.
    handle->saved.DCBlength = sizeof(DCB);
    if (!GetCommState(port, &handle->saved)) {
        result = failure(LineResult::Unusable, "not a serial device", GetLastError());
        CloseHandle(port);
        return nullptr;
    }
    // The copy keeps every field not set below from the port's own state, and saved stays
    // untouched for the restore.
    DCB raw = handle->saved;
    raw.BaudRate = CBR_9600;
    raw.ByteSize = 8;
    raw.Parity = NOPARITY;
    raw.StopBits = ONESTOPBIT;
    raw.fBinary = TRUE;
    raw.fParity = FALSE;
    // With RtsCts, CTS holds back output and the driver drives RTS. Otherwise RTS stays asserted.
    raw.fOutxCtsFlow = flow == FlowControl::RtsCts;
    raw.fRtsControl = flow == FlowControl::RtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    raw.fOutxDsrFlow = FALSE;
    raw.fDtrControl = DTR_CONTROL_ENABLE;
    raw.fDsrSensitivity = FALSE;
    raw.fOutX = flow == FlowControl::XonXoff;
    raw.fInX = flow == FlowControl::XonXoff;
    raw.fErrorChar = FALSE;
    raw.fNull = FALSE;
    // With FALSE, a line error such as a framing error does not abort later reads and writes until
    // ClearCommError is called.
    raw.fAbortOnError = FALSE;
    if (!SetCommState(port, &raw)) {
        result = failure(LineResult::Unusable, "cannot set raw 8N1", GetLastError());
        CloseHandle(port);
        return nullptr;
    }
    // Bytes left over from before the open are dropped.
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    result = {};
    return std::unique_ptr<SerialLine>(new SerialLine(std::move(handle)));
}

SerialLine::SerialLine(std::unique_ptr<Handle> owned) : handle(std::move(owned)) {}

SerialLine::~SerialLine()
{
    // The port gets back the settings it had before open.
    SetCommState(handle->port, &handle->saved);
    CloseHandle(handle->port);
}

LineResult SerialLine::setSpeed(uint32_t bitsPerSecond)
{
    // Reading the current state first changes only the rate, so 8N1 and flow control stay as open
    // set them. A failing read means the device is gone, while a failing set means the driver
    // refused the rate.
    DCB settings{};
    settings.DCBlength = sizeof(DCB);
    if (!GetCommState(handle->port, &settings))
        return lost("GetCommState");
    settings.BaudRate = bitsPerSecond;
    if (!SetCommState(handle->port, &settings))
        return failure(LineResult::Unusable, "SetCommState", GetLastError());
    return {};
}

namespace {

// ReadFile and WriteFile return once all bytes moved or the whole time-out
// passed. The time-outs are set only when they change: each call reaches the driver.
LineResult transfer(HANDLE port, DWORD& timeoutsFor, uint8_t* readInto, const uint8_t* writeFrom, uint32_t& size,
                    uint32_t timeoutMs)
{
    const uint32_t wanted = size;
    // Zeroed first, so every early return reports no bytes moved.
    size = 0;
    if (timeoutsFor != timeoutMs) {
        // The interval and multiplier fields stay zero, so each call has one total time-out of
        // timeoutMs.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = timeoutMs;
        timeouts.WriteTotalTimeoutConstant = timeoutMs;
        if (!SetCommTimeouts(port, &timeouts))
            return lost("SetCommTimeouts");
        timeoutsFor = timeoutMs;
    }
    DWORD moved = 0;
    // A non-null readInto selects a read and writeFrom is ignored; otherwise it is a write.
    const BOOL done = readInto ? ReadFile(port, readInto, wanted, &moved, nullptr)
                               : WriteFile(port, writeFrom, wanted, &moved, nullptr);
    if (!done)
        return lost(readInto ? "ReadFile" : "WriteFile");
    // Asking for 10 bytes with 500 ms when only 4 arrive returns TRUE with moved at 4, so size
    // becomes 4 and the result is Timeout.
    size = moved;
    if (moved == wanted)
        return {};
    // Some drivers let a port whose device went away merely time out; asking
    // for its state tells the two apart.
    DWORD errors = 0;
    COMSTAT status{};
    // If ClearCommError also fails, the device is reported as gone; otherwise the short transfer
    // is a plain time-out.
    if (!ClearCommError(port, &errors, &status))
        return lost("ClearCommError");
    return {LineResult::Timeout, {}};
}

} // namespace

LineResult SerialLine::read(uint8_t* data, uint32_t& size, uint32_t timeoutMs)
{
    return transfer(handle->port, handle->timeoutsFor, data, nullptr, size, timeoutMs);
}

LineResult SerialLine::write(const uint8_t* data, uint32_t& size, uint32_t timeoutMs)
{
    return transfer(handle->port, handle->timeoutsFor, nullptr, data, size, timeoutMs);
}

LineResult SerialLine::bytesWaiting(uint32_t& count)
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle->port, &errors, &status))
        return lost("ClearCommError");
    count = status.cbInQue;
    return {};
}

LineResult SerialLine::flush()
{
    if (!PurgeComm(handle->port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT))
        return lost("PurgeComm");
    return {};
}

std::string libraryFilePath()
{
    // The address of anchor lies inside this library, so the lookup finds this module and not the
    // program that loaded it. An unchanged reference count means no FreeLibrary is needed.
    static int anchor;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&anchor), &module))
        return {};
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A length equal to the buffer size means the path was cut short, so it gives empty.
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

namespace {

// A disk file and no folder: a pipe, the console or a device is no file of ours.
bool isOrdinaryFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION facts{};
    // Thanks to short-circuiting, GetFileInformationByHandle runs only for disk files.
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &facts) &&
           !(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

OwnFile readOwnFile(const std::string& path, size_t maxSize, std::string& text, std::string& reason)
{
    // Cleared first, so every failure leaves text empty.
    text.clear();
    // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS: without it a folder is refused here.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing file returns without touching reason.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return OwnFile::Missing;
        reason = systemText(error);
        return OwnFile::Refused;
    }
    OwnFile outcome = OwnFile::Read;
    // A refused handle skips the loop but is still closed below.
    if (!isOrdinaryFile(file)) {
        reason = "no regular file";
        outcome = OwnFile::Refused;
    }
    char buffer[16384];
    while (outcome == OwnFile::Read) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            reason = systemText(GetLastError());
            outcome = OwnFile::Refused;
        } else if (got == 0) {
            // A successful read of zero bytes marks the end of the file.
            break;
        } else if (text.size() + got > maxSize) {
            reason = "longer than " + std::to_string(maxSize) + " bytes";
            outcome = OwnFile::Refused;
        } else {
            text.append(buffer, got);
        }
    }
    CloseHandle(file);
    if (outcome != OwnFile::Read)
        text.clear();
    return outcome;
}

std::FILE* openOwnFileForAppending(const std::string& path, std::string& reason)
{
    // FILE_APPEND_DATA alone sends every write to the end. OPEN_ALWAYS creates a missing log, and
    // the share flags let others read or write it meanwhile.
    const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemText(GetLastError());
        return nullptr;
    }
    if (!isOrdinaryFile(file)) {
        CloseHandle(file);
        reason = "no regular file";
        return nullptr;
    }
    // Once this succeeds, the descriptor owns the handle. Until then the handle is still ours to
    // close.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_TEXT);
    std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "a") : nullptr;
    if (!stream) {
        reason = "cannot be used as a stream";
        // Closing the descriptor also closes the handle it took over, so only one of the two
        // closes may run.
        if (descriptor >= 0)
            _close(descriptor);
        else
            CloseHandle(file);
    }
    return stream;
}

} // namespace clsertty
