#include "PlatformCommon.h"

#include <windows.h>

#include <bcrypt.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// The console behind a stream, or null when the stream goes to a file, a pipe,
// nowhere (a windowed program) or a character device that is not a console.
HANDLE consoleOf(std::FILE* stream)
{
    const int descriptor = stream ? _fileno(stream) : -1;
    if (descriptor < 0)
        return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

// Binds standard output to the console that the handle writes to, whatever it led to
// before: nowhere (started from Explorer), a file or a pipe (started from a script).
void bindStandardOutput(HANDLE console)
{
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(console);
        return;
    }
    std::fflush(stdout);
    // Reopened first: a windowed program's stdout has no descriptor behind it, or one
    // whose failed writes left the stream in error.
    if (!std::freopen("NUL", "w", stdout)) {
        _close(descriptor);
        return;
    }
    if (_dup2(descriptor, _fileno(stdout)) == 0)
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    _close(descriptor);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// "error 126: The specified module could not be found."
std::string systemErrorText(DWORD code)
{
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = text ? text : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// The console this process allocated for itself, to tell it from one it was given.
std::atomic<HWND> ownConsole{nullptr};

void openConsoleWindow()
{
    // A console the program was started with belongs to whoever started it (or to no
    // window at all): the Debug Console is one of its own, kept once it has it.
    if (!ownConsole.load() || GetConsoleWindow() != ownConsole.load()) {
        FreeConsole();
        AllocConsole();
        ownConsole.store(GetConsoleWindow());
    }
    const HANDLE console =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    SetConsoleMode(console, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    SetConsoleTitleA("Debug Console");
    bindStandardOutput(console);
}

// A string value under HKEY_LOCAL_MACHINE, as cameraLinkDirectory reads it.
std::string readMachineRegistryString(const std::string& keyPath, const std::string& valueName, bool* several)
{
    if (several)
        *several = false;
    // A 32-bit process is given the 32-bit view of the registry without asking.
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str(), &key) != ERROR_SUCCESS)
        return "";
    char buffer[1024];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG result =
        RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
        return "";
    // The stored text need not be terminated within the buffer.
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = 0;
    if (type == REG_MULTI_SZ) {
        const size_t first = std::strlen(buffer);
        if (several)
            *several = first + 1 < size && first + 1 < sizeof buffer && buffer[first + 1] != 0;
        return buffer;
    }
    if (type == REG_SZ)
        return buffer;
    char expanded[sizeof buffer];
    const DWORD length = ExpandEnvironmentStringsA(buffer, expanded, sizeof expanded);
    return length > 0 && length <= sizeof expanded ? std::string(expanded) : std::string();
}
} // namespace

int64_t counterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t counterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

std::string userName()
{
    char buffer[256];
    DWORD size = sizeof buffer;
    return GetUserNameA(buffer, &size) ? std::string(buffer) : std::string();
}

std::string computerName()
{
    char buffer[256];
    DWORD size = sizeof buffer;
    return GetComputerNameA(buffer, &size) ? std::string(buffer) : std::string();
}

void systemSleep(uint32_t ms)
{
    Sleep(ms);
}

bool isTerminal(std::FILE* stream)
{
    return consoleOf(stream) != nullptr;
}

int terminalColumns(std::FILE* stream)
{
    const HANDLE console = consoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO facts{};
    if (!console || !GetConsoleScreenBufferInfo(console, &facts))
        return 0;
    return facts.srWindow.Right - facts.srWindow.Left + 1;
}

void setConsoleTextAttribute(std::FILE* stream, uint16_t attribute)
{
    const HANDLE console = consoleOf(stream);
    if (!console)
        return;
    // The attribute colours what reaches the console next, so what the stream
    // still holds must get there first in the colour it was written in.
    std::fflush(stream);
    SetConsoleTextAttribute(console, attribute);
}

void openDebugConsole()
{
    consoleOpen.store(true);
    if (DebugConsoleOpener opener = consoleOpener.load())
        opener();
    else
        openConsoleWindow();
}

// Only the Qt window captures standard output; a Windows program has a real
// console for it: there is nothing to capture into.
struct StandardOutputCapture::Impl {};

StandardOutputCapture::StandardOutputCapture(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

StandardOutputCapture::~StandardOutputCapture() = default;

std::unique_ptr<StandardOutputCapture> captureStandardOutput(StandardOutputCapture::Receiver)
{
    return nullptr;
}

struct ReentrantLock::Impl {
    CRITICAL_SECTION section;
};

ReentrantLock::ReentrantLock() : impl(new Impl)
{
    InitializeCriticalSection(&impl->section);
}

ReentrantLock::~ReentrantLock()
{
    DeleteCriticalSection(&impl->section);
}

void ReentrantLock::lock()
{
    EnterCriticalSection(&impl->section);
}

void ReentrantLock::unlock()
{
    LeaveCriticalSection(&impl->section);
}

LibraryHandle loadLibrary(const std::string& path, std::string* failure)
{
    const HMODULE library = LoadLibraryA(path.c_str());
    if (!library && failure)
        *failure = systemErrorText(GetLastError());
    return library;
}

void* findSymbol(LibraryHandle library, const char* name)
{
    if (!library)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

std::string cameraLinkDirectory(bool* several)
{
    return readMachineRegistryString("SOFTWARE\\cameralink", "CLSERIALPATH", several);
}

UntranslatedOutput::UntranslatedOutput(std::FILE* stream) : stream(stream), formerMode(-1)
{
    const int descriptor = stream ? _fileno(stream) : -1;
    if (descriptor < 0)
        return;
    // What the stream holds was written as text and goes out as text.
    std::fflush(stream);
    formerMode = _setmode(descriptor, _O_BINARY);
}

UntranslatedOutput::~UntranslatedOutput()
{
    if (formerMode == -1)
        return;
    std::fflush(stream);
    _setmode(_fileno(stream), formerMode);
}

bool isSerialLibraryName(const std::string& lowerName)
{
    const std::string suffix = ".dll";
    const bool endsWithSuffix = lowerName.size() >= suffix.size() &&
                                lowerName.compare(lowerName.size() - suffix.size(), suffix.size(), suffix) == 0;
    return lowerName != "clserialall.dll" && lowerName.rfind("clser", 0) == 0 && endsWithSuffix;
}

bool listDirectory(const std::string& directory, std::vector<std::string>& names)
{
    const bool separatorAtEnd = !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
    const std::string pattern = directory + (separatorAtEnd ? "*" : "\\*");
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA(pattern.c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return false;
    do
        names.emplace_back(entry.cFileName);
    while (FindNextFileA(listing, &entry));
    FindClose(listing);
    return true;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

char pathSeparator()
{
    return '\\';
}

PathKind pathKind(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::Directory;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::Other : PathKind::RegularFile;
}

std::FILE* openRegularFile(const std::string& path, const char* mode)
{
    int flags = _O_BINARY | _O_NOINHERIT;
    if (mode[0] == 'r')
        flags |= _O_RDONLY;
    else if (mode[0] == 'w')
        flags |= _O_WRONLY | _O_CREAT;
    else if (mode[0] == 'a')
        flags |= _O_WRONLY | _O_CREAT | _O_APPEND;
    else
        return nullptr;
    const bool createNew = std::strchr(mode, 'x') != nullptr;
    int descriptor = -1;
    if (createNew) {
        // CREATE_NEW fails on anything already there, a link included, so nothing is opened through one.
        const HANDLE created = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (created == INVALID_HANDLE_VALUE)
            return nullptr;
        descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(created), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(created);
            return nullptr;
        }
    } else {
        descriptor = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    }
    if (descriptor < 0)
        return nullptr;
    // A pipe, the console or another device is no file of ours; truncated only once known.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    const bool usable = GetFileType(handle) == FILE_TYPE_DISK && (mode[0] != 'w' || _chsize(descriptor, 0) == 0);
    std::FILE* file = usable ? _fdopen(descriptor, createNew ? "wb" : mode) : nullptr;
    if (!file)
        _close(descriptor);
    return file;
}

std::string followLinks(const std::string& path)
{
    // Replacing a file keeps what a link or junction on the way points to; the
    // file itself is taken as named.
    return path;
}

namespace {

bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& facts)
{
    // No access asked for: only the file's identity is read, even of a file locked by another program.
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const BOOL read = GetFileInformationByHandle(file, &facts);
    CloseHandle(file);
    return read != FALSE;
}

} // namespace

bool sameFile(const std::string& first, const std::string& second)
{
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION other{};
    return fileIdentity(first, one) && fileIdentity(second, other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

bool fileWritable(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

bool copyFileMode(const std::string& from, const std::string& to)
{
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const DWORD attributes = GetFileAttributesA(from.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && SetFileAttributesA(to.c_str(), attributes & kept) != 0;
}

void openStandardDescriptors()
{
    // The C runtime keeps descriptors 0-2 for the standard streams even when the
    // process has none, so no file of ours can take their place.
}

void ignoreBrokenPipe()
{
    // A write to a pipe whose reader is gone fails here without a signal.
}

namespace {
// The semaphore the console control handler (a thread of the system's) releases.
std::atomic<HANDLE> interruptSemaphore{nullptr};

BOOL WINAPI noteInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    const HANDLE semaphore = interruptSemaphore.load();
    if (!semaphore)
        return FALSE;
    ReleaseSemaphore(semaphore, 1, nullptr);
    return TRUE;
}
} // namespace

struct InterruptWatch::Impl {
    HANDLE semaphore = nullptr;
};

InterruptWatch::InterruptWatch() : impl(new Impl)
{
    impl->semaphore = CreateSemaphoreA(nullptr, 0, 1024, nullptr);
    if (!impl->semaphore)
        return;
    interruptSemaphore.store(impl->semaphore);
    SetConsoleCtrlHandler(noteInterrupt, TRUE);
    // A program started in a process group of its own (as "start /b" starts one) ignores
    // Ctrl-C until it asks for it: during an update Ctrl-C is taken as Ctrl-Break is. The
    // system cannot tell the former setting, so it is not put back.
    SetConsoleCtrlHandler(nullptr, FALSE);
}

InterruptWatch::~InterruptWatch()
{
    if (!impl->semaphore)
        return;
    SetConsoleCtrlHandler(noteInterrupt, FALSE);
    interruptSemaphore.store(nullptr);
    CloseHandle(impl->semaphore);
}

bool InterruptWatch::wait(uint32_t ms)
{
    if (!impl->semaphore) {
        sleepMs(ms);
        return false;
    }
    return WaitForSingleObject(impl->semaphore, ms) == WAIT_OBJECT_0;
}

// The console's control handler runs on a thread of its own already.
struct InterruptsElsewhere::Impl {};

InterruptsElsewhere::InterruptsElsewhere() = default;

InterruptsElsewhere::~InterruptsElsewhere() = default;

bool isPathSeparator(char character)
{
    return character == '\\' || character == '/';
}

bool sha256(const void* data, size_t size, uint8_t digest[32])
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // The call takes a 32-bit length: larger data goes in pieces.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; ok && done < size;) {
        const ULONG piece = static_cast<ULONG>(size - done > 0x40000000u ? 0x40000000u : size - done);
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes + done), piece, 0));
        done += piece;
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, 32, 0));
    if (hash)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

namespace {
// Whether what the file holds ends with a line end (an empty file does).
bool endsWithLineEnd(HANDLE file, LONGLONG size)
{
    if (size == 0)
        return true;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = 0;
    DWORD read = 0;
    return ReadFile(file, &last, 1, &read, &at) != 0 && read == 1 && last == '\n';
}

// Takes a line cut short back to the former end: whole or not at all.
void cutBack(HANDLE file, LONGLONG size)
{
    LARGE_INTEGER end{};
    end.QuadPart = size;
    if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
        SetEndOfFile(file);
}
} // namespace

bool appendToFile(const std::string& path, const std::string& text)
{
    // Read access for the last byte and the lock, write access to take a torn line back.
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A pipe or device is no record of ours.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    if (text.empty())
        return CloseHandle(file) != 0;
    // Not every file system finds the end and writes there in one step, so writers take turns
    // on a byte far past any record's end: it keeps no reader out. A turn lasts one append, and
    // the system frees it when its holder closes the file or dies.
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    LARGE_INTEGER former{};
    bool whole = locked && GetFileSizeEx(file, &former) != 0;
    if (whole) {
        // A line left without its end by an earlier failure is ended first.
        const std::string line = endsWithLineEnd(file, former.QuadPart) ? text : "\n" + text;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(former.QuadPart);
        at.OffsetHigh = static_cast<DWORD>(former.QuadPart >> 32);
        DWORD written = 0;
        whole =
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, &at) != 0 && written == line.size();
        if (!whole)
            cutBack(file, former.QuadPart);
    }
    if (locked)
        UnlockFileEx(file, 0, 1, 0, &turn);
    return CloseHandle(file) != 0 && whole;
}

std::string utcTimeText(std::time_t time)
{
    std::tm utc{};
    char text[32] = {};
    if (gmtime_s(&utc, &time) != 0 || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return "";
    return text;
}

} // namespace platform
