#include "PlatformCommon.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace platform {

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

void systemSleep(uint32_t ms)
{
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool isTerminal(std::FILE* stream)
{
    return stream && isatty(fileno(stream)) == 1;
}

int terminalColumns(std::FILE* stream)
{
    winsize size{};
    if (!stream || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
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

struct StandardOutputCapture::Impl {
    Receiver receiver;
    int formerOutput = -1; // -1: standard output was closed before
    bool forwardToTerminal = false;
    int dataRead = -1; // read end of the pipe now behind standard output
    int stopRead = -1;
    int stopWrite = -1;
    std::thread reader;

    ~Impl()
    {
        for (int descriptor : {formerOutput, dataRead, stopRead, stopWrite})
            if (descriptor >= 0)
                close(descriptor);
    }

    // False once the pipe is empty for now (it does not block) or has ended.
    bool passOn()
    {
        char buffer[4096];
        const ssize_t size = read(dataRead, buffer, sizeof buffer);
        if (size < 0)
            return errno == EINTR;
        if (size == 0)
            return false;
        if (forwardToTerminal)
            writeAll(buffer, static_cast<size_t>(size));
        receiver(buffer, static_cast<size_t>(size));
        return true;
    }

    void writeAll(const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t written = write(formerOutput, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            data += written;
            size -= static_cast<size_t>(written);
        }
    }

    void run()
    {
        pollfd watched[2] = {{dataRead, POLLIN, 0}, {stopRead, POLLIN, 0}};
        for (;;) {
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (watched[0].revents != 0) {
                if (!passOn())
                    break;
                continue;
            }
            if (watched[1].revents != 0)
                break;
        }
        // Whatever was written before standard output was put back.
        while (passOn()) {
        }
    }
};

StandardOutputCapture::StandardOutputCapture(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

StandardOutputCapture::~StandardOutputCapture()
{
    std::fflush(stdout);
    if (impl->formerOutput >= 0)
        dup2(impl->formerOutput, STDOUT_FILENO);
    else
        close(STDOUT_FILENO);
    const char stop = 0;
    while (write(impl->stopWrite, &stop, 1) < 0 && errno == EINTR) {
    }
    impl->reader.join();
}

std::unique_ptr<StandardOutputCapture> captureStandardOutput(StandardOutputCapture::Receiver receiver)
{
    std::fflush(stdout);
    auto impl = std::make_unique<StandardOutputCapture::Impl>();
    impl->receiver = std::move(receiver);
    int dataPipe[2];
    int stopPipe[2];
    if (pipe2(dataPipe, O_CLOEXEC) != 0)
        return nullptr;
    impl->dataRead = dataPipe[0];
    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
        close(dataPipe[1]);
        return nullptr;
    }
    impl->stopRead = stopPipe[0];
    impl->stopWrite = stopPipe[1];
    impl->formerOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    impl->forwardToTerminal = impl->formerOutput >= 0 && isatty(impl->formerOutput) == 1;
    const bool redirected = dup2(dataPipe[1], STDOUT_FILENO) >= 0;
    close(dataPipe[1]);
    if (!redirected)
        return nullptr;
    // The reader drains the pipe on its way out, so a read must never block.
    fcntl(impl->dataRead, F_SETFL, O_NONBLOCK);
    StandardOutputCapture::Impl* running = impl.get();
    running->reader = std::thread([running] { running->run(); });
    return std::make_unique<StandardOutputCapture>(std::move(impl));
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

LibraryHandle loadLibrary(const std::string& path, std::string* failure)
{
    LibraryHandle library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && failure) {
        const char* reason = dlerror();
        *failure = reason ? reason : "unknown reason";
    }
    return library;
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

std::string cameraLinkDirectory(bool* several)
{
    if (several)
        *several = false;
    // As long as the registry value can be on Windows.
    const char* value = std::getenv("CLSERIALPATH");
    return value ? std::string(value).substr(0, 1023) : std::string();
}

// POSIX streams never translate line ends.
UntranslatedOutput::UntranslatedOutput(std::FILE* stream) : stream(stream), formerMode(0) {}

UntranslatedOutput::~UntranslatedOutput() = default;

bool isSerialLibraryName(const std::string& lowerName)
{
    const auto startsWith = [&](const char* prefix) { return lowerName.rfind(prefix, 0) == 0; };
    const std::string suffix = ".so";
    const bool endsWithSuffix = lowerName.size() >= suffix.size() &&
                                lowerName.compare(lowerName.size() - suffix.size(), suffix.size(), suffix) == 0;
    // Vendors install both the plain and the "lib"-prefixed spelling.
    return lowerName != "clserialall.so" && lowerName != "libclserialall.so" &&
           (startsWith("clser") || startsWith("libclser")) && endsWithSuffix;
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

PathKind pathKind(const std::string& path)
{
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0)
        return PathKind::Missing;
    if (S_ISREG(facts.st_mode))
        return PathKind::RegularFile;
    return S_ISDIR(facts.st_mode) ? PathKind::Directory : PathKind::Other;
}

std::FILE* openRegularFile(const std::string& path, const char* mode)
{
    int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (mode[0] == 'r')
        flags |= O_RDONLY;
    else if (mode[0] == 'w')
        flags |= O_WRONLY | O_CREAT;
    else if (mode[0] == 'a')
        flags |= O_WRONLY | O_CREAT | O_APPEND;
    else
        return nullptr;
    const bool createNew = std::strchr(mode, 'x') != nullptr;
    if (createNew)
        flags |= O_EXCL | O_NOFOLLOW;
    // Non-blocking, so that a FIFO without a partner cannot hold us in open().
    const int descriptor = open(path.c_str(), flags, 0666);
    if (descriptor < 0)
        return nullptr;
    struct stat facts {};
    // Truncated only once it is known to be a regular file.
    const bool usable = fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode) &&
                        (mode[0] != 'w' || ftruncate(descriptor, 0) == 0) &&
                        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) == 0;
    std::FILE* file = usable ? fdopen(descriptor, createNew ? "wb" : mode) : nullptr;
    if (!file)
        close(descriptor);
    return file;
}

bool sameFile(const std::string& first, const std::string& second)
{
    struct stat one {};
    struct stat other {};
    return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

std::string followLinks(const std::string& path)
{
    std::string current = path;
    // A loop of links ends somewhere instead of for ever; the kernel gives up at 40 too.
    for (int hop = 0; hop < 40; ++hop) {
        char target[4096];
        const ssize_t size = readlink(current.c_str(), target, sizeof target - 1);
        if (size < 0)
            return current;
        target[size] = 0;
        const std::string::size_type slash = current.rfind('/');
        if (target[0] == '/' || slash == std::string::npos)
            current = target;
        else
            current = current.substr(0, slash + 1) + target;
    }
    return current;
}

bool fileWritable(const std::string& path)
{
    struct stat facts {};
    return stat(path.c_str(), &facts) == 0 && (facts.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

bool copyFileMode(const std::string& from, const std::string& to)
{
    struct stat facts {};
    return stat(from.c_str(), &facts) == 0 && chmod(to.c_str(), facts.st_mode & 07777) == 0;
}

void openStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is taken, which is this one.
        const int opened = open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

void ignoreBrokenPipe()
{
    signal(SIGPIPE, SIG_IGN);
}

namespace {
// The write end the signal handler reaches; a handler can use nothing but a plain global.
std::atomic<int> interruptPipeWrite{-1};

void noteInterrupt(int)
{
    const int savedError = errno;
    const char byte = 1;
    const int descriptor = interruptPipeWrite.load();
    if (descriptor >= 0 && write(descriptor, &byte, 1) < 0) {
        // A full pipe already holds more interrupts than anyone will count.
    }
    errno = savedError;
}
} // namespace

struct InterruptWatch::Impl {
    int readEnd = -1;
    int writeEnd = -1;
    struct sigaction formerInterrupt {};
    struct sigaction formerTerminate {};
    struct sigaction formerHangUp {};
};

InterruptWatch::InterruptWatch() : impl(new Impl)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    impl->readEnd = ends[0];
    impl->writeEnd = ends[1];
    interruptPipeWrite.store(impl->writeEnd);
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    // Other threads' blocking calls go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &impl->formerInterrupt);
    sigaction(SIGTERM, &action, &impl->formerTerminate);
    // A closed terminal or connection asks for the end as a termination request does.
    sigaction(SIGHUP, &action, &impl->formerHangUp);
}

InterruptWatch::~InterruptWatch()
{
    if (impl->readEnd < 0)
        return;
    sigaction(SIGINT, &impl->formerInterrupt, nullptr);
    sigaction(SIGTERM, &impl->formerTerminate, nullptr);
    sigaction(SIGHUP, &impl->formerHangUp, nullptr);
    interruptPipeWrite.store(-1);
    close(impl->readEnd);
    close(impl->writeEnd);
}

bool InterruptWatch::wait(uint32_t ms)
{
    if (impl->readEnd < 0) {
        sleepMs(ms);
        return false;
    }
    const int64_t deadline = counterNow() + static_cast<int64_t>(ms) * 1000000LL;
    pollfd watched{impl->readEnd, POLLIN, 0};
    for (;;) {
        const int64_t left = (deadline - counterNow()) / 1000000LL;
        const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        char byte = 0;
        return ready > 0 && read(impl->readEnd, &byte, 1) == 1;
    }
}

struct InterruptsElsewhere::Impl {
    sigset_t former;
};

InterruptsElsewhere::InterruptsElsewhere() : impl(new Impl)
{
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &interrupts, &impl->former);
}

InterruptsElsewhere::~InterruptsElsewhere()
{
    pthread_sigmask(SIG_SETMASK, &impl->former, nullptr);
}

bool isPathSeparator(char character)
{
    return character == '/';
}

bool sha256(const void* data, size_t size, uint8_t digest[32])
{
    unsigned int length = 0;
    return EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) == 1 && length == 32;
}

namespace {
// Writers of one record take turns for a whole append, so that a line cut short can be taken
// back without cutting another's. A file system without locks goes without turns; a holder
// that keeps its turn for seconds leaves the line unwritten rather than the program waiting.
bool takeAppendTurn(int file)
{
    for (int tries = 0; tries < 400; ++tries) {
        if (flock(file, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
        systemSleep(5);
    }
    return false;
}

// Whether what the file holds ends with a line end (an empty file does).
bool endsWithLineEnd(int file, off_t size)
{
    char last = '\n';
    return size == 0 || (pread(file, &last, 1, size - 1) == 1 && last == '\n');
}
} // namespace

bool appendToFile(const std::string& path, const std::string& text)
{
    // Non-blocking and checked, as openRegularFile: a FIFO or device is no record. Read
    // access for the last byte only.
    const int file = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (file < 0)
        return false;
    struct stat facts {};
    if (fstat(file, &facts) != 0 || !S_ISREG(facts.st_mode) || text.empty() || !takeAppendTurn(file)) {
        const bool checked = text.empty() && S_ISREG(facts.st_mode);
        return ::close(file) == 0 && checked;
    }
    // A line left without its end by an earlier failure is ended first, so that this one
    // is not glued onto it.
    const off_t former = lseek(file, 0, SEEK_END);
    const std::string whole = former >= 0 && !endsWithLineEnd(file, former) ? "\n" + text : text;
    // One write: O_APPEND places the whole line at the end as one piece.
    ssize_t written = 0;
    do
        written = ::write(file, whole.data(), whole.size());
    while (written < 0 && errno == EINTR);
    const bool complete = written == static_cast<ssize_t>(whole.size());
    // A line cut short (a full disk) is taken back: whole or not at all.
    if (!complete && written > 0 && former >= 0)
        while (ftruncate(file, former) != 0 && errno == EINTR) {
        }
    return ::close(file) == 0 && complete;
}

std::string utcTimeText(std::time_t time)
{
    std::tm utc{};
    char text[32] = {};
    if (!gmtime_r(&time, &utc) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return "";
    return text;
}

} // namespace platform
