#include "Platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

namespace {
std::atomic<SleepHook> sleepHook{nullptr};
std::atomic<DebugConsoleOpener> consoleOpener{nullptr};
std::atomic<bool> consoleOpen{false};

void realSleep(uint32_t ms)
{
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
} // namespace

int64_t counterNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t counterFrequency()
{
    return 1000000000LL;
}

std::string userName()
{
    char buffer[256];
    if (getlogin_r(buffer, sizeof buffer) == 0)
        return buffer;
    if (const passwd* entry = getpwuid(geteuid()))
        return std::string(entry->pw_name).substr(0, 255);
    return "";
}

std::string computerName()
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return "";
    return buffer;
}

void sleepMs(uint32_t ms)
{
    if (SleepHook hook = sleepHook.load())
        hook(ms);
    else
        realSleep(ms);
}

SleepHook setSleepHook(SleepHook hook)
{
    return sleepHook.exchange(hook);
}

bool isTerminal(std::FILE* stream)
{
    return stream && isatty(fileno(stream)) == 1;
}

void setConsoleTextAttribute(std::FILE* stream, uint16_t attribute)
{
    const bool consoleWindow = stream == stdout && consoleOpen.load() && consoleOpener.load();
    if (!isTerminal(stream) && !consoleWindow)
        return;
    // Console bit order is blue, green, red; ANSI colour numbers are red, green, blue.
    auto ansi = [](unsigned bits) { return ((bits & 1) << 2) | (bits & 2) | ((bits & 4) >> 2); };
    const unsigned fg = attribute & 0x0F;
    const unsigned bg = (attribute >> 4) & 0x0F;
    std::fprintf(stream, "\033[0;%u;%um", (fg & 8 ? 90 : 30) + ansi(fg), (bg & 8 ? 100 : 40) + ansi(bg));
}

void openDebugConsole()
{
    consoleOpen.store(true);
    if (DebugConsoleOpener opener = consoleOpener.load()) {
        opener();
        return;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void setDebugConsoleOpener(DebugConsoleOpener opener)
{
    consoleOpener.store(opener);
}

bool debugConsoleOpen()
{
    return consoleOpen.load();
}

struct ReentrantLock::Impl {
    pthread_mutex_t mutex;
};

ReentrantLock::ReentrantLock() : impl(new Impl)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&impl->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

ReentrantLock::~ReentrantLock()
{
    pthread_mutex_destroy(&impl->mutex);
}

void ReentrantLock::lock()
{
    pthread_mutex_lock(&impl->mutex);
}

void ReentrantLock::unlock()
{
    pthread_mutex_unlock(&impl->mutex);
}

LibraryHandle loadLibrary(const std::string& path)
{
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findSymbol(LibraryHandle library, const char* name)
{
    return library ? dlsym(library, name) : nullptr;
}

void freeLibrary(LibraryHandle library)
{
    if (library)
        dlclose(library);
}

std::string readMachineRegistryString(const std::string& keyPath, const std::string& valueName)
{
    // No registry here: the Camera Link directory comes from the environment.
    if (keyPath != "SOFTWARE\\cameralink" || valueName != "CLSERIALPATH")
        return "";
    const char* value = std::getenv("CLSERIALPATH");
    return value ? std::string(value).substr(0, 1023) : std::string();
}

bool listDirectory(const std::string& directory, std::vector<std::string>& names)
{
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return false;
    while (const dirent* entry = readdir(listing))
        names.emplace_back(entry->d_name);
    closedir(listing);
    return true;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

char pathSeparator()
{
    return '/';
}

} // namespace platform
