/*
 * Writes levelled lines, each prefixed with the seconds since start, to a log file with CR LF ends
 * and to a console with colour attributes. A reentrant lock keeps lines from interleaving.
 * Per-thread pointers let LogTag prefix each message and LogErrorNote keep the text of the latest
 * error. SimpleTimestamp measures the time since the Logging was made.
 */
#include "Logging.h"

#include "ControlEscape.h"
#include "Platform.h"

#include <cstdarg>
#include <ctime>

namespace {

struct LevelStyle {
    const char* name;
    uint16_t attribute;
};

// Indexed by the LogLevel number, from 0 to 6. log refuses any other number before it indexes the
// table.
const LevelStyle levelStyles[] = {
    {"CRITICAL", 0xC0},   {"ERROR", 0x0C}, {"WARN", 0x0E},   {"INFO", 0x07},
    {"DIAGNOSTIC", 0x0F}, {"DEBUG", 0x05}, {"DETAIL", 0x0D},
};

// A pointer into the innermost LogTag: a thread-local with a destructor is freed
// twice when a thread ends under the Windows thread library, and corrupts the heap.
thread_local const String::String* threadTag = nullptr;
// The innermost LogErrorNote, for the same reason a pointer.
thread_local LogErrorNote* threadErrorNote = nullptr;

String::String localDateTime()
{
    char buffer[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If localtime fails, the zeroed tm is formatted rather than nothing.
    if (const std::tm* converted = std::localtime(&now))
        local = *converted;
    std::strftime(buffer, sizeof buffer, "%c", &local);
    return buffer;
}

// The file keeps CR LF line ends on every platform, also inside a message.
String::String withCrLf(const String::String& text)
{
    // "a\nb" becomes "a\r\nb"; a message without a newline is returned as it is.
    String::String result;
    int32_t start = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        if (text.c_str()[i] == '\n') {
            result = result + text.substring(start, i) + "\r\n";
            start = i + 1;
        }
    }
    return result + text.substring(start);
}

String::String fileNameOf(const char* sourcePath)
{
    // With '/' as separator, "src/foundation/Logging.cpp" gives "Logging.cpp".
    const String::String path(sourcePath);
    const char separator[2] = {platform::pathSeparator(), 0};
    const int32_t last = path.lastIndexOf(separator);
    // Position 0 is never taken as a separator: such a path is used whole.
    return last > 0 ? path.substring(last + 1) : path;
}

} // namespace

SimpleTimestamp::SimpleTimestamp()
{
    start();
    frequency = platform::counterFrequency();
}

int64_t SimpleTimestamp::start()
{
    origin = platform::counterNow();
    started = true;
    return origin;
}

int64_t SimpleTimestamp::stop()
{
    lastReading = platform::counterNow();
    return lastReading;
}

int64_t SimpleTimestamp::microseconds() const
{
    // Ticks divided by ticks per microsecond. At a frequency of 10,000,000, 25,000,000 elapsed
    // ticks give 2,500,000 µs. long double keeps large counts from losing precision.
    return static_cast<int64_t>(static_cast<long double>(lastReading - origin) /
                                (static_cast<long double>(frequency) * 0.000001L));
}

Logging::Logging(std::FILE* consoleStream, const String::String& fileName, int8_t threshold, bool append,
                 bool flushEachLine)
    : lock(new platform::ReentrantLock), flushEachLine(flushEachLine),
      userName(platform::userName().substr(0, 255).c_str()),
      computerName(platform::computerName().substr(0, 255).c_str())
{
    // A log path that is no regular file (a FIFO would block us) leaves the log off.
    logFile = platform::openRegularFile(fileName.c_str(), append ? "ab" : "wb");
    this->consoleStream = consoleStream;
    // Without a file, the clock stays null and log returns -1 on every call, so the console copy
    // is silent too.
    if (!logFile)
        return;
    this->threshold = threshold;
    clock.reset(new SimpleTimestamp);
    const String::String now = localDateTime();
    if (consoleShown()) {
        std::fprintf(this->consoleStream, "\n* start %s\n", now.c_str());
        if (flushEachLine)
            std::fflush(this->consoleStream);
    }
    std::fprintf(logFile, "\r\n* start %s on %s/%s\r\n", now.c_str(), computerName.c_str(), userName.c_str());
    if (flushEachLine)
        std::fflush(logFile);
}

Logging::~Logging()
{
    end();
    // With logFile already null from end, any later log call finds neither sink and returns -1.
    consoleStream = nullptr;
}

void Logging::end()
{
    lock->lock();
    // The ended flag makes end safe to call more than once. The lock keeps the end line after any
    // line being written.
    if (!ended) {
        ended = true;
        const String::String now = localDateTime();
        if (logFile) {
            std::fprintf(logFile, "* end %s\r\n", now.c_str());
            std::fclose(logFile);
            logFile = nullptr;
        }
        if (consoleShown()) {
            std::fprintf(consoleStream, "* end %s\n", now.c_str());
            std::fflush(consoleStream);
        }
    }
    lock->unlock();
}

bool Logging::consoleShown() const
{
    // Like a windowed program's standard output, the console copy leads nowhere
    // until the debug console has been opened.
    return consoleStream && platform::debugConsoleOpen();
}

int32_t Logging::log(LogLevel level, const char* sourcePath, const char* functionName, const char* format, ...)
{
    const int8_t levelNumber = static_cast<int8_t>(level);
    // The note is taken before any filter, so an error is noted even when the log is off or above
    // the threshold. This covers levels up to Error, which are CRITICAL and ERROR in the table.
    if (threadErrorNote && levelNumber >= 0 && level <= LogLevel::Error) {
        va_list arguments;
        va_start(arguments, format);
        threadErrorNote->noted = String::String::format(format, arguments);
        va_end(arguments);
    }
    if (!clock || (!logFile && !consoleStream))
        return -1;
    if (levelNumber < 0 || levelNumber > 6)
        return -1;
    lock->lock();
    int32_t result = -1;
    // Lower numbers are more severe. A threshold of 3 passes CRITICAL through INFO and drops
    // DIAGNOSTIC, DEBUG and DETAIL.
    if (levelNumber <= threshold) {
        clock->stop();
        const int64_t elapsed = clock->microseconds();
        // After 2,500,123 µs, an ERROR from log gives "2.500123 ERROR Logging.cpp log : ".
        const String::Printf prefix("%d.%06d %s %s %s : ", static_cast<int32_t>(elapsed / 1000000),
                                    static_cast<int32_t>(elapsed % 1000000), levelStyles[levelNumber].name,
                                    fileNameOf(sourcePath).c_str(), functionName);
        va_list arguments;
        va_start(arguments, format);
        String::String message = String::String::format(format, arguments);
        va_end(arguments);
        if (threadTag && threadTag->length() > 0)
            message = *threadTag + ": " + message;
        if (consoleShown()) {
            platform::setConsoleTextAttribute(consoleStream, levelStyles[levelNumber].attribute);
            std::fprintf(consoleStream, "%s%s\n", prefix.c_str(), message.c_str());
            if (flushEachLine)
                std::fflush(consoleStream);
            result = message.length();
        }
        if (logFile) {
            std::fprintf(logFile, "%s%s\r\n", prefix.c_str(), withCrLf(message).c_str());
            if (flushEachLine)
                std::fflush(logFile);
            // The result is the message's length without the prefix, or -1 when neither sink took
            // the line.
            result = message.length();
        }
    }
    lock->unlock();
    return result;
}

void Logging::consoleChunk(uint16_t attribute, const std::string& bytes)
{
    // Checked before the lock is taken, so with no console shown nothing is locked.
    if (!consoleShown())
        return;
    lock->lock();
    platform::setConsoleTextAttribute(consoleStream, attribute);
    {
        // The bytes go out as given, with no newline translation and no line end added.
        const platform::UntranslatedOutput raw(consoleStream);
        std::fwrite(bytes.data(), 1, bytes.size(), consoleStream);
        std::fflush(consoleStream);
    }
    lock->unlock();
}

// Tags nest through previous and must end in reverse order on the same thread. An empty tag leaves
// the enclosing tag in force, and its destructor restores that same tag.
LogTag::LogTag(const String::String& tag) : previous(threadTag)
{
    // A tag is a port's name, which the library chose: one line of the log stays one line.
    if (tag.length() > 0) {
        shown = escapeControls(tag.c_str()).c_str();
        threadTag = &shown;
    }
}

LogTag::~LogTag()
{
    threadTag = previous;
}

LogErrorNote::LogErrorNote() : previous(threadErrorNote)
{
    // Only the innermost note receives error texts; the notes enclosing it stay unchanged until it
    // ends.
    threadErrorNote = this;
}

LogErrorNote::~LogErrorNote()
{
    threadErrorNote = previous;
}

void setConsoleAttribute(uint16_t attribute)
{
    // Works on the program-wide appLog, whatever stream it was given at start.
    platform::setConsoleTextAttribute(appLog.getConsoleStream(), attribute);
}

std::FILE* openDebugConsole()
{
    platform::openDebugConsole();
    return appLog.getConsoleStream();
}
