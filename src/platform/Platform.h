// The only door to the operating system. One implementation per OS is chosen by
// the build; nothing above this header includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Monotonic high-resolution counter and its ticks per second.
int64_t counterNow();
int64_t counterFrequency();

// Names of the logged-in user and of the machine; empty when unavailable.
std::string userName();
std::string computerName();

// Sleeps the calling thread. Goes through a replaceable hook so that tests can
// shorten long pauses without changing the sequences that pause.
void sleepMs(uint32_t ms);

// Sets the colour of what is written to the stream next, with the console
// character attribute bits (foreground 0x0F, background 0xF0). Colour goes only
// to a terminal or to the debug console window, never into a redirected file.
void setConsoleTextAttribute(std::FILE* stream, uint16_t attribute);
bool isTerminal(std::FILE* stream);
// How many characters a line of the terminal the stream writes to holds; 0 when it
// is no terminal or will not say.
int terminalColumns(std::FILE* stream);

// Opens the "Debug Console". A front end with windows installs its own opener;
// without one, standard output is made unbuffered and coloured when it is a terminal.
void openDebugConsole();
using DebugConsoleOpener = void (*)();
void setDebugConsoleOpener(DebugConsoleOpener opener);
// True once a debug console has been opened in this process: until then the
// console stream leads nowhere, as for a windowed program.
bool debugConsoleOpen();
// The console copy leads nowhere again, as before the first opening (its window is gone).
void closeDebugConsole();

// Everything written to standard output (file descriptor 1) from now on goes to
// the receiver, chunk by chunk on a reader thread of its own, and keeps going to
// the former standard output too when that is a terminal. Destroying the capture
// puts standard output back, hands over what was still in transit and ends the
// reader. Null when standard output cannot be redirected.
class StandardOutputCapture {
public:
    using Receiver = std::function<void(const char* data, size_t size)>;
    struct Impl;
    explicit StandardOutputCapture(std::unique_ptr<Impl> impl);
    ~StandardOutputCapture();
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

private:
    std::unique_ptr<Impl> impl;
};
std::unique_ptr<StandardOutputCapture> captureStandardOutput(StandardOutputCapture::Receiver receiver);

// A lock that the thread holding it may enter again.
class ReentrantLock {
public:
    ReentrantLock();
    ~ReentrantLock();
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;
    void lock();
    void unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Run-time loaded libraries.
using LibraryHandle = void*;
// nullptr on failure; then `failure`, when given, gets the system's reason.
LibraryHandle loadLibrary(const std::string& path, std::string* failure = nullptr);
void* findSymbol(LibraryHandle library, const char* name);
void freeLibrary(LibraryHandle library);
// Whether a file of that lower-case name is a vendor's Camera Link serial library
// (not the clserialall dispatcher), by this system's spelling of library names.
bool isSerialLibraryName(const std::string& lowerName);

// The directory of the Camera Link serial libraries where this system keeps it: the
// registry value HKEY_LOCAL_MACHINE\SOFTWARE\cameralink CLSERIALPATH on Windows
// (environment references expanded when stored as an expandable string), the environment
// variable CLSERIALPATH elsewhere; empty when not set or unreadable. Of a list of strings
// the first is taken, and `several`, when given, tells whether more followed.
std::string cameraLinkDirectory(bool* several = nullptr);

// While it lives, what is written to the stream reaches it byte for byte: bytes
// that come from a camera must not have their line ends translated.
class UntranslatedOutput {
public:
    explicit UntranslatedOutput(std::FILE* stream);
    ~UntranslatedOutput();
    UntranslatedOutput(const UntranslatedOutput&) = delete;
    UntranslatedOutput& operator=(const UntranslatedOutput&) = delete;

private:
    // Only Windows translates line ends, so only its implementation reads these.
    [[maybe_unused]] std::FILE* stream;
    [[maybe_unused]] int formerMode;
};

// Every entry name of a directory, in the order the file system gives them.
// False when the directory cannot be listed.
bool listDirectory(const std::string& directory, std::vector<std::string>& names);

// Puts a fully written file in place of another in one step.
bool replaceFile(const std::string& from, const std::string& to);

// The separator the platform's paths use.
char pathSeparator();
// True for every character that separates folders in a path here ("/" too on Windows).
bool isPathSeparator(char character);

// What a path names once symbolic links are followed; Missing when it cannot be looked at.
enum class PathKind { Missing, RegularFile, Directory, Other };
PathKind pathKind(const std::string& path);

// Opens one of our own files with a stdio mode ("rb", "wb" or "ab"). Only a regular
// file is taken: a directory, FIFO or device is refused without blocking and without
// being changed. The file is not inherited by programs we start. Null on failure.
// "wbx" only creates a new file: anything already at the path, a link too, makes it fail.
std::FILE* openRegularFile(const std::string& path, const char* mode);

// Whether both paths name one existing file, whatever the spelling, links or
// hard links.
bool sameFile(const std::string& first, const std::string& second);

// The path a chain of symbolic links ends at; the path itself when it is no link.
std::string followLinks(const std::string& path);
// Whether an existing file may be written: its permissions allow it to us and it is
// not marked read-only for everyone (which the owner of every file would ignore).
bool fileWritable(const std::string& path);
// Gives the file at `to` the permissions of the file at `from`.
bool copyFileMode(const std::string& from, const std::string& to);

// Makes sure the standard descriptors 0-2 are open before the program opens any file
// of its own, so that none of ours can become "standard output". A closed one is
// opened on the null device the wrong way round, so using it still fails.
void openStandardDescriptors();
// Writing to a reader that went away fails like any other output failure instead of
// ending the program.
void ignoreBrokenPipe();

// While one exists, an interrupt (Ctrl-C, a termination request, a hang-up) no longer ends the
// program; each one is handed to wait() instead.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Waits at most ms for an interrupt; true when one came (each one counts once).
    bool wait(uint32_t ms);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// While it lives, the calling thread takes no interrupt: the system hands each to another
// thread (one that waits for it), so a thread blocked in output never holds one up. One
// that came for it meanwhile is taken at its end.
class InterruptsElsewhere {
public:
    InterruptsElsewhere();
    ~InterruptsElsewhere();
    InterruptsElsewhere(const InterruptsElsewhere&) = delete;
    InterruptsElsewhere& operator=(const InterruptsElsewhere&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// The SHA-256 digest of size bytes, computed by the system's own cryptography
// library. False when the library failed.
bool sha256(const void* data, size_t size, uint8_t digest[32]);

// Appends text to the file, creating it when missing, in one write in append mode:
// lines appended by several threads or processes never interleave. An empty text
// only checks that the file can be appended to. False when not all was written.
bool appendToFile(const std::string& path, const std::string& text);

// The time as UTC in ISO 8601, "2024-06-11T08:15:00Z".
std::string utcTimeText(std::time_t time);

} // namespace platform
