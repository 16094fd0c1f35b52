#include "Platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<SleepHook> sleepHook{nullptr};
std::atomic<DebugConsoleOpener> consoleOpener{nullptr};
std::atomic<bool> consoleOpen{false};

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

// Binds standard output to the console that the handle writes to.
void bindStandardOutput(HANDLE console)
{
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(console);
        return;
    }
    std::fflush(stdout);
    // A windowed program starts without a descriptor behind stdout.
    if (_fileno(stdout) < 0 && !std::freopen("NUL", "w", stdout)) {
        _close(descriptor);
        return;
    }
    if (_dup2(descriptor, _fileno(stdout)) == 0)
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    _close(descriptor);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void openConsoleWindow()
{
    AllocConsole(); // fails when the process has a console already: that one is used
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    SetConsoleMode(console, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    SetConsoleTitleA("Debug Console");
    bindStandardOutput(console);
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

void sleepMs(uint32_t ms)
{
    if (SleepHook hook = sleepHook.load())
        hook(ms);
    else
        Sleep(ms);
}

SleepHook setSleepHook(SleepHook hook)
{
    return sleepHook.exchange(hook);
}

bool isTerminal(std::FILE* stream)
{
    return consoleOf(stream) != nullptr;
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

void setDebugConsoleOpener(DebugConsoleOpener opener)
{
    consoleOpener.store(opener);
}

bool debugConsoleOpen()
{
    return consoleOpen.load();
}

// Only the window front end captures standard output, and it is not built for
// Windows: there is nothing to capture into.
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

LibraryHandle loadLibrary(const std::string& path)
{
    return LoadLibraryA(path.c_str());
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

std::string readMachineRegistryString(const std::string& keyPath, const std::string& valueName)
{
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
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return "";
    // The stored text need not be terminated within the buffer.
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = 0;
    return buffer;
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

} // namespace platform
