// The one log: a file beside the program's working directory and the debug console.
#pragma once

#include "Stringcls.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {
class ReentrantLock;
}

enum class LogLevel : int8_t { Critical = 0, Error = 1, Warn = 2, Info = 3, Diagnostic = 4, Debug = 5, Detail = 6 };

class SimpleTimestamp {
public:
    SimpleTimestamp();
    int64_t start();
    int64_t stop();
    int64_t microseconds() const;

private:
    int64_t frequency = 0;
    int64_t origin = 0;
    int64_t lastReading = 0;
    bool started = false;
};

class Logging {
public:
    Logging(std::FILE* consoleStream, const String::String& fileName, int8_t threshold, bool append,
            bool flushEachLine);
    ~Logging();
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

    // Writes one entry; the number of message characters written to the last
    // stream written, or -1 when nothing was written.
    int32_t log(LogLevel level, const char* sourcePath, const char* functionName, const char* format, ...)
        __attribute__((format(gnu_printf, 5, 6)));

    std::FILE* getConsoleStream() const { return consoleStream; }
    // Lets a front end send the console copy elsewhere (standard error, say).
    void setConsoleStream(std::FILE* stream) { consoleStream = stream; }

    // Whether console output shows anywhere: only once the debug console is open.
    bool consoleShown() const;

    // Bytes for the console copy only, in the colour given, written whole between
    // two entries and with no line end translated.
    void consoleChunk(uint16_t attribute, const std::string& bytes);

    // Writes the end line and closes the log file, once; later entries reach the console
    // only. For a program that ends at once, without its destructors.
    void end();

private:
    std::FILE* logFile = nullptr;
    std::FILE* consoleStream = nullptr;
    int8_t threshold = 0;
    std::unique_ptr<platform::ReentrantLock> lock;
    std::unique_ptr<SimpleTimestamp> clock;
    bool flushEachLine = false;
    bool ended = false;
    String::String userName;
    String::String computerName;
};

extern Logging appLog;

// While it lives, every message the constructing thread logs begins with "<tag>: ",
// so that the lines of jobs running side by side in one log can be told apart.
// An empty tag keeps the outer one. Scopes nest; the outer tag returns at the end.
class LogTag {
public:
    explicit LogTag(const String::String& tag);
    ~LogTag();
    LogTag(const LogTag&) = delete;
    LogTag& operator=(const LogTag&) = delete;

private:
    const String::String* previous;
    String::String shown;
};

// While it lives, the newest entry at level ERROR or worse that the constructing thread
// logs is kept, whether or not the log shows it: a failure thrown as a bare code can
// then be reported with what failed. Notes nest; the outer one sees nothing of the inner.
class LogErrorNote {
public:
    LogErrorNote();
    ~LogErrorNote();
    LogErrorNote(const LogErrorNote&) = delete;
    LogErrorNote& operator=(const LogErrorNote&) = delete;

    // Empty while no error was logged.
    const String::String& text() const { return noted; }

private:
    friend class Logging;
    LogErrorNote* previous;
    String::String noted;
};

// Colours what goes to the log's console stream next.
void setConsoleAttribute(uint16_t attribute);
// Opens the "Debug Console" and returns the stream that now shows in it.
std::FILE* openDebugConsole();
