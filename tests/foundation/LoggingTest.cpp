/*
 * Tests the Logging class, the SimpleTimestamp clock and the program-wide appLog. Most tests build
 * a Logging on a log file in a temporary folder and let it go out of scope, so its destructor
 * writes the end line. They then read the file back. splitCrLf cuts the bytes at CR LF and counts
 * any stray LFs, parseEntry takes one entry line apart with a regex, and expectStartLine and
 * expectEndLine check the framing lines. LoggingConsoleTest opens the debug console and gives each
 * Logging a temporary stream as its console copy, which readStream flushes, rewinds and reads.
 */
#include "Logging.h"

#include "Platform.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The lines of a log file, split at CR LF; `bareLineFeeds` counts LFs without their CR.
struct LogLines {
    std::vector<std::string> lines;
    int bareLineFeeds = 0;
};

// Only an LF with a CR before it ends a line, and the CR is dropped. A lone LF is counted and left
// inside the current line. The text after the last CR LF is always pushed, so "a\r\nb\r\n" gives
// {"a", "b", ""}. This is why every file below ends with an empty line.
LogLines splitCrLf(const std::string& bytes)
{
    LogLines result;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n')
            continue;
        // The check on i == 0 keeps bytes[i - 1] from reading before the string.
        if (i == 0 || bytes[i - 1] != '\r') {
            ++result.bareLineFeeds;
            continue;
        }
        // The length i - 1 - start stops before the CR at i - 1.
        result.lines.push_back(bytes.substr(start, i - 1 - start));
        start = i + 1;
    }
    result.lines.push_back(bytes.substr(start));
    return result;
}

struct Entry {
    // A value of -1 marks an entry that has not been parsed.
    int64_t microseconds = -1;
    std::string level;
    std::string file;
    std::string function;
    std::string message;
};

// One entry line: "<seconds>.<six digits> LEVEL file function : message".
bool parseEntry(const std::string& line, Entry& entry)
{
    // The regex is static, so it is compiled once for all calls.
    static const std::regex shape(R"(^(0|[1-9][0-9]*)\.([0-9]{6}) ([A-Z]+) (\S+) (\S+) : (.*)$)");
    std::smatch match;
    if (!std::regex_match(line, match, shape))
        return false;
    // For example, "12.000345" gives 12 * 1000000 + 345 = 12000345 microseconds.
    entry.microseconds = std::stoll(match[1].str()) * 1000000 + std::stoll(match[2].str());
    entry.level = match[3].str();
    entry.file = match[4].str();
    entry.function = match[5].str();
    entry.message = match[6].str();
    return true;
}

// Only lines that match the entry shape are kept, so empty lines, start and end lines, and
// continuation lines of multi-line messages are dropped.
std::vector<Entry> entriesOf(const std::vector<std::string>& lines)
{
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        Entry entry;
        if (parseEntry(line, entry))
            entries.push_back(entry);
    }
    return entries;
}

// The date and time of a start or end line, "%c" form: one line, at most 63 characters.
void expectDateTime(const std::string& text)
{
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), 63u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

void expectStartLine(const std::string& line)
{
    const std::string prefix = "* start ";
    // The start line is "* start " + date + " on " + computer + "/" + user. The date is whatever
    // lies between the prefix and this suffix.
    const std::string suffix = " on " + platform::computerName() + "/" + platform::userName();
    // This is an ASSERT, so a short line stops here before the substr calls below could underflow.
    ASSERT_GE(line.size(), prefix.size() + suffix.size()) << line;
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
    expectDateTime(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
}

void expectEndLine(const std::string& line)
{
    // Everything after "* end " is taken as the date.
    ASSERT_EQ(line.substr(0, 6), "* end ");
    expectDateTime(line.substr(6));
}

std::string readStream(std::FILE* stream)
{
    // Flushing first makes buffered writes reach the file. Rewinding is needed because after
    // writing, the position is at the end of the stream.
    std::fflush(stream);
    std::string bytes;
    std::rewind(stream);
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, got);
    return bytes;
}

class LoggingTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    std::string logPath() const { return dir.path("LorvexQueltFirmwareUpgrade.log"); }
    LogLines logLines() const { return splitCrLf(readWholeFile(logPath())); }

    TempDir dir;
};

// The console copy leads nowhere until the debug console is open; once open, it stays so.
// A source file's path as the platform's compiler spells it, from the root folder down.
std::string sourcePath(std::initializer_list<const char*> parts)
{
    // Every part is preceded by the separator, so {"src", "a.cpp"} gives "/src/a.cpp" with '/' and
    // "\src\a.cpp" with '\'.
    std::string path;
    for (const char* part : parts)
        path += platform::pathSeparator() + std::string(part);
    return path;
}

class LoggingConsoleTest : public LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // This is opened before each console test because the console copy is written only once
        // the debug console is open.
        platform::openDebugConsole();
        // A temporary file stands in for the console. It is removed when TearDown closes it.
        console = std::tmpfile();
        ASSERT_NE(console, nullptr);
    }
    void TearDown() override
    {
        // console is null if SetUp failed before tmpfile succeeded.
        if (console)
            std::fclose(console);
    }

    std::FILE* console = nullptr;
};

} // namespace

TEST_F(LoggingTest, FileHoldsTheStartLineTheEntriesAndTheEndLine)
{
    {
        // The scope ends the Logging before the file is read, so the end line is written and the
        // file is closed.
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        // The result counts the formatted message: "status init" has 11 characters. The second
        // call's "-4" has 2.
        EXPECT_EQ(log.log(LogLevel::Info, sourcePath({"build", "src", "update", "QueltFirmwareUpdate.cpp"}).c_str(),
                          "QueltFirmwareUpdate::upload", "status %s", "init"),
                  11);
        EXPECT_EQ(log.log(LogLevel::Error, "ClSerial.cpp", "ClSerial::writeBuffer", "%d", -4), 2);
    }
    const LogLines file = logLines();
    EXPECT_EQ(file.bareLineFeeds, 0);
    // The six lines are "", start, two entries, end and "": the file opens with a CR LF before the
    // start line and ends with one after the end line.
    ASSERT_EQ(file.lines.size(), 6u);
    EXPECT_EQ(file.lines[0], "");
    expectStartLine(file.lines[1]);
    Entry entry;
    ASSERT_TRUE(parseEntry(file.lines[2], entry)) << file.lines[2];
    EXPECT_EQ(entry.level, "INFO");
    EXPECT_EQ(entry.file, "QueltFirmwareUpdate.cpp");
    EXPECT_EQ(entry.function, "QueltFirmwareUpdate::upload");
    EXPECT_EQ(entry.message, "status init");
    ASSERT_TRUE(parseEntry(file.lines[3], entry)) << file.lines[3];
    EXPECT_EQ(entry.level, "ERROR");
    EXPECT_EQ(entry.file, "ClSerial.cpp");
    EXPECT_EQ(entry.message, "-4");
    expectEndLine(file.lines[4]);
    EXPECT_EQ(file.lines[5], "");
}

TEST_F(LoggingTest, OnlyLevelsUpToTheThresholdAreWritten)
{
    // With threshold 3, levels Critical to Info are written and return the message length of 7
    // ("level N"). Diagnostic and beyond return -1. A null name marks the levels expected to be
    // skipped.
    const struct {
        LogLevel level;
        const char* name;
    } cases[] = {
        {LogLevel::Critical, "CRITICAL"}, {LogLevel::Error, "ERROR"},      {LogLevel::Warn, "WARN"},
        {LogLevel::Info, "INFO"},         {LogLevel::Diagnostic, nullptr}, {LogLevel::Debug, nullptr},
        {LogLevel::Detail, nullptr},
    };
    std::vector<std::string> expected;
    {
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        for (const auto& c : cases) {
            const int32_t result =
                log.log(c.level, "Level.cpp", "LevelTest::run", "level %d", static_cast<int>(c.level));
            EXPECT_EQ(result, c.name ? 7 : -1) << static_cast<int>(c.level);
            if (c.name)
                expected.push_back(c.name);
        }
    }
    std::vector<std::string> written;
    for (const Entry& entry : entriesOf(logLines().lines))
        written.push_back(entry.level);
    EXPECT_EQ(written, expected);
}

TEST_F(LoggingTest, EveryLevelHasItsPrintedName)
{
    {
        // Threshold 6 lets all seven levels, 0 to 6, through.
        Logging log(nullptr, logPath().c_str(), 6, true, true);
        for (int level = 0; level <= 6; ++level)
            EXPECT_EQ(log.log(static_cast<LogLevel>(level), "L.cpp", "f", "x"), 1);
    }
    std::vector<std::string> names;
    for (const Entry& entry : entriesOf(logLines().lines))
        names.push_back(entry.level);
    EXPECT_EQ(names, (std::vector<std::string>{"CRITICAL", "ERROR", "WARN", "INFO", "DIAGNOSTIC", "DEBUG", "DETAIL"}));
}

TEST_F(LoggingTest, LevelsOutsideTheTableWriteNothing)
{
    {
        Logging log(nullptr, logPath().c_str(), 6, true, true);
        // Values past the table return -1 even under threshold 6, whether above it or negative.
        EXPECT_EQ(log.log(static_cast<LogLevel>(7), "L.cpp", "f", "x"), -1);
        EXPECT_EQ(log.log(static_cast<LogLevel>(-1), "L.cpp", "f", "x"), -1);
        EXPECT_EQ(log.log(static_cast<LogLevel>(127), "L.cpp", "f", "x"), -1);
    }
    EXPECT_TRUE(entriesOf(logLines().lines).empty());
}

TEST_F(LoggingTest, TheSourcePathIsShortenedToItsFileName)
{
    // The separator is the one of the platform that built the program.
    const bool slash = platform::pathSeparator() == '/';
    // Per the table, only '/' cuts a path on POSIX and only '\' on Windows. A path whose only
    // separator is its first character stays whole, as "/Top.cpp" does.
    const struct {
        const char* path;
        const char* onPosix;
        const char* onWindows;
    } cases[] = {
        {"/home/builder/quelt/src/cameralink/ClSerial.cpp", "ClSerial.cpp",
         "/home/builder/quelt/src/cameralink/ClSerial.cpp"},
        {"C:\\Projects\\Quelt\\DFormMain.cpp", "C:\\Projects\\Quelt\\DFormMain.cpp", "DFormMain.cpp"},
        {"src/Inifile.cpp", "Inifile.cpp", "src/Inifile.cpp"},
        {"Logging.cpp", "Logging.cpp", "Logging.cpp"},
        {"/Top.cpp", "/Top.cpp", "/Top.cpp"},
        {"\\Top.cpp", "\\Top.cpp", "\\Top.cpp"},
    };
    {
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        for (const auto& c : cases)
            log.log(LogLevel::Info, c.path, "f", "m");
    }
    const std::vector<Entry> entries = entriesOf(logLines().lines);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].file, slash ? cases[i].onPosix : cases[i].onWindows) << cases[i].path;
}

TEST_F(LoggingTest, LineBreaksInsideAMessageEndWithCrLfInTheFile)
{
    {
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        // 18 counts the message as formatted, before any CR is added: 5 + 1 + 6 + 1 + 1 + 4.
        EXPECT_EQ(log.log(LogLevel::Info, "a.cpp", "f", "first\nsecond\n\nlast"), 18);
    }
    const LogLines file = logLines();
    EXPECT_EQ(file.bareLineFeeds, 0);
    // The lines are "", start, the entry with "first", "second", "", "last", end and "". The
    // continuation lines carry no time or level.
    ASSERT_EQ(file.lines.size(), 8u);
    Entry entry;
    ASSERT_TRUE(parseEntry(file.lines[2], entry));
    EXPECT_EQ(entry.message, "first");
    EXPECT_EQ(file.lines[3], "second");
    EXPECT_EQ(file.lines[4], "");
    EXPECT_EQ(file.lines[5], "last");
    expectEndLine(file.lines[6]);
}

TEST_F(LoggingTest, TheResultCountsTheMessageCharacters)
{
    Logging log(nullptr, logPath().c_str(), 3, true, true);
    // An empty message returns 0, not -1. "%.1lf%%" of 42.0 gives "42.0%", which is 5 characters.
    // The 6000-character message shows the count is not capped.
    EXPECT_EQ(log.log(LogLevel::Info, "a.cpp", "f", "%s", ""), 0);
    EXPECT_EQ(log.log(LogLevel::Info, "a.cpp", "f", "%.1lf%%", 42.0), 5);
    const std::string longMessage(6000, 'm');
    EXPECT_EQ(log.log(LogLevel::Warn, "a.cpp", "f", "%s", longMessage.c_str()), 6000);
}

TEST_F(LoggingTest, ALongMessageIsWrittenWhole)
{
    const std::string longMessage(6000, 'm');
    {
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        // The message is 6002 characters with its angle brackets. The whole of it must reach the
        // file.
        log.log(LogLevel::Info, "a.cpp", "f", "<%s>", longMessage.c_str());
    }
    const std::vector<Entry> entries = entriesOf(logLines().lines);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "<" + longMessage + ">");
}

TEST_F(LoggingTest, ElapsedTimesCountFromTheStartAndNeverDecrease)
{
    int64_t firstWithin = 0;
    {
        // The first entry's time can be no later than the time this side saw pass
        // from before the log began to after the entry was written (1 ms for the clocks' grain).
        const auto before = std::chrono::steady_clock::now();
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        log.log(LogLevel::Info, "a.cpp", "f", "%d", 0);
        firstWithin =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count() +
            1000;
        for (int i = 1; i < 50; ++i)
            log.log(LogLevel::Info, "a.cpp", "f", "%d", i);
        // The 30 ms sleep makes the last entry at least 30000 microseconds after the start. The
        // 60-second bound only catches a wild value.
        platform::sleepMs(30);
        log.log(LogLevel::Info, "a.cpp", "f", "late");
    }
    const std::vector<Entry> entries = entriesOf(logLines().lines);
    ASSERT_EQ(entries.size(), 51u);
    EXPECT_LE(entries.front().microseconds, firstWithin);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_GE(entries[i].microseconds, entries[i - 1].microseconds);
    EXPECT_GE(entries.back().microseconds, 30000);
    EXPECT_LT(entries.back().microseconds, 60 * 1000000);
}

TEST_F(LoggingTest, ASecondRunIsAppendedWithTimesFromZeroAgain)
{
    {
        // The first run waits 50 ms before its entry, so its time is at least 50000 microseconds.
        // The second run's entry comes at once, so a smaller time shows each Logging starts its
        // clock again.
        Logging first(nullptr, logPath().c_str(), 3, true, true);
        platform::sleepMs(50);
        first.log(LogLevel::Info, "a.cpp", "f", "first run");
    }
    {
        // The fourth argument is true, so this run is added after the first.
        Logging second(nullptr, logPath().c_str(), 3, true, false);
        second.log(LogLevel::Info, "a.cpp", "f", "second run");
    }
    const LogLines file = logLines();
    EXPECT_EQ(file.bareLineFeeds, 0);
    ASSERT_EQ(file.lines.size(), 9u);
    EXPECT_EQ(file.lines[0], "");
    expectStartLine(file.lines[1]);
    expectEndLine(file.lines[3]);
    EXPECT_EQ(file.lines[4], "");
    expectStartLine(file.lines[5]);
    expectEndLine(file.lines[7]);
    EXPECT_EQ(file.lines[8], "");
    Entry first;
    Entry second;
    ASSERT_TRUE(parseEntry(file.lines[2], first));
    ASSERT_TRUE(parseEntry(file.lines[6], second));
    EXPECT_EQ(first.message, "first run");
    EXPECT_EQ(second.message, "second run");
    EXPECT_GE(first.microseconds, 50000);
    EXPECT_LT(second.microseconds, first.microseconds);
}

TEST_F(LoggingTest, WithoutAppendAFreshFileIsStarted)
{
    // The old text must be gone: with append false, the file holds only this run's five lines.
    writeWholeFile(logPath(), "older runs\r\n");
    {
        Logging log(nullptr, logPath().c_str(), 3, false, true);
        log.log(LogLevel::Info, "a.cpp", "f", "only");
    }
    const LogLines file = logLines();
    ASSERT_EQ(file.lines.size(), 5u);
    EXPECT_EQ(file.lines[0], "");
    expectStartLine(file.lines[1]);
}

TEST_F(LoggingTest, AnUnwritableLogLeavesTheLoggerInert)
{
    // A path inside folders that do not exist, and the temporary folder itself, cannot be opened
    // as a log file. Each gives -1 for every level, and no folders are created.
    for (const std::string& path : {dir.path("missing/folder/app.log"), dir.dir()}) {
        SCOPED_TRACE(path);
        Logging log(nullptr, path.c_str(), 3, true, true);
        EXPECT_EQ(log.log(LogLevel::Critical, "a.cpp", "f", "lost"), -1);
        EXPECT_EQ(log.log(LogLevel::Info, "a.cpp", "f", "lost"), -1);
    }
    EXPECT_FALSE(fileExists(dir.path("missing")));
}

TEST_F(LoggingTest, TwoThreadsNeverMixTheirEntries)
{
    constexpr int perThread = 400;
    // The 300-character bodies and the inner line break make each entry two lines. Any
    // interleaving between the threads would split a pair.
    const std::string bodies[2] = {std::string(300, 'A'), std::string(300, 'B')};
    {
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        auto writer = [&log, &bodies](int which) {
            for (int i = 0; i < perThread; ++i)
                log.log(LogLevel::Info, "Worker.cpp", "Worker::run", "%d %d %s\nmore %s", which, i,
                        bodies[which].c_str(), bodies[which].c_str());
        };
        std::thread first(writer, 0);
        std::thread second(writer, 1);
        first.join();
        second.join();
    }
    const LogLines file = logLines();
    EXPECT_EQ(file.bareLineFeeds, 0);
    int next[2] = {0, 0};
    int64_t previousTime = 0;
    // Each entry is its line and the continuation line right after it.
    for (size_t i = 2; i + 1 < file.lines.size(); ++i) {
        Entry entry;
        if (!parseEntry(file.lines[i], entry))
            continue;
        // The message begins with the writing thread's digit.
        const int which = entry.message[0] - '0';
        ASSERT_TRUE(which == 0 || which == 1) << file.lines[i];
        // next[which] checks that each thread's entries appear whole and in the order it wrote
        // them.
        EXPECT_EQ(entry.message, std::to_string(which) + " " + std::to_string(next[which]) + " " + bodies[which]);
        EXPECT_EQ(file.lines[i + 1], "more " + bodies[which]);
        // Times never go back in file order, even across threads.
        EXPECT_GE(entry.microseconds, previousTime);
        previousTime = entry.microseconds;
        ++next[which];
        ++i;
    }
    EXPECT_EQ(next[0], perThread);
    EXPECT_EQ(next[1], perThread);
}

// Each port's thread tags its own lines; an inner empty tag keeps the outer one. Many
// threads end with a tag once set: the tag's storage must not outlive them or be freed twice.
TEST_F(LoggingTest, EachThreadTagsItsOwnLinesUntilItsTagEnds)
{
    // The 256 threads run in rounds of eight.
    constexpr int threads = 256;
    {
        Logging log(nullptr, logPath().c_str(), 3, true, true);
        for (int round = 0; round < threads; round += 8) {
            std::vector<std::thread> workers;
            for (int which = round; which < round + 8; ++which)
                workers.emplace_back([&log, which] {
                    {
                        // The tag holds a line break. The file shows it escaped, so thread 5
                        // writes "port\x0A5: tagged 5", with the tag and ": " before the message.
                        const LogTag tag(("port\n" + std::to_string(which)).c_str());
                        const LogTag inner("");
                        log.log(LogLevel::Info, "Job.cpp", "Job::run", "tagged %d", which);
                    }
                    // Both tags have ended with their scope, so this line has no tag.
                    log.log(LogLevel::Info, "Job.cpp", "Job::run", "untagged %d", which);
                });
            // Work on the heap while the threads end shows a tag freed twice at once.
            std::vector<std::string> churn;
            for (size_t size = 1; size < 4096; size += 7)
                churn.emplace_back(size, 'x');
            for (std::thread& worker : workers)
                worker.join();
        }
    }
    std::vector<int> tagged(threads, 0);
    std::vector<int> untagged(threads, 0);
    for (const Entry& entry : entriesOf(logLines().lines)) {
        int which = -1;
        // %15s leaves room in the 16 bytes for the terminator.
        char word[16] = {};
        // "\\x0A" is matched as the literal four characters. Both %d write into which, so the
        // check on the next line compares the whole message to make sure the two numbers agree.
        if (std::sscanf(entry.message.c_str(), "port\\x0A%d: tagged %d", &which, &which) == 2) {
            ASSERT_EQ(entry.message, "port\\x0A" + std::to_string(which) + ": tagged " + std::to_string(which));
            // at() throws on an index outside 0 to 255 instead of writing past the vector.
            ++tagged.at(static_cast<size_t>(which));
        } else if (std::sscanf(entry.message.c_str(), "%15s %d", word, &which) == 2) {
            EXPECT_STREQ(word, "untagged") << entry.message;
            ++untagged.at(static_cast<size_t>(which));
        } else {
            ADD_FAILURE() << entry.message;
        }
    }
    // Each thread must have exactly one tagged and one untagged entry.
    EXPECT_EQ(tagged, std::vector<int>(threads, 1));
    EXPECT_EQ(untagged, std::vector<int>(threads, 1));
}

TEST_F(LoggingConsoleTest, TheConsoleGetsTheSameEntriesWithLineFeeds)
{
    {
        Logging log(console, logPath().c_str(), 3, true, true);
        EXPECT_EQ(log.getConsoleStream(), console);
        // The result is 9, the length of "two\nlines". The Debug entry is above threshold 3 and
        // returns -1.
        EXPECT_EQ(log.log(LogLevel::Warn, sourcePath({"src", "a.cpp"}).c_str(), "A::b", "two\nlines"), 9);
        EXPECT_EQ(log.log(LogLevel::Debug, sourcePath({"src", "a.cpp"}).c_str(), "A::b", "hidden"), -1);
    }
    const std::string shown = readStream(console);
    EXPECT_EQ(shown.find('\r'), std::string::npos) << "no CR and no colour in a file";
    EXPECT_EQ(shown.find('\033'), std::string::npos);
    // The console must hold exactly a leading LF, the start line, the one Warn entry with its
    // continuation as a bare line, and the end line. The hidden Debug entry must be absent.
    const std::regex shape(
        "\n\\* start [^\n]+\n(0|[1-9][0-9]*)\\.[0-9]{6} WARN a\\.cpp A::b : two\nlines\n\\* end [^\n]+\n");
    EXPECT_TRUE(std::regex_match(shown, shape)) << shown;

    // The console start line carries no computer or user name; the file's does.
    const std::string consoleStart = shown.substr(1, shown.find('\n', 1) - 1);
    const LogLines file = logLines();
    ASSERT_GE(file.lines.size(), 2u);
    EXPECT_EQ(file.lines[1].substr(0, consoleStart.size()), consoleStart);
    EXPECT_GT(file.lines[1].size(), consoleStart.size());
}

TEST_F(LoggingConsoleTest, TheConsoleShowsOnlyWhenThereIsAStream)
{
    Logging log(console, logPath().c_str(), 3, true, true);
    // consoleShown is true here because a stream is set and SetUp opened the debug console.
    EXPECT_TRUE(log.consoleShown());
    log.setConsoleStream(nullptr);
    EXPECT_FALSE(log.consoleShown());
    // Without a console stream the entry still goes to the file, and 9 is returned.
    EXPECT_EQ(log.log(LogLevel::Info, "a.cpp", "f", "file only"), 9);
}

TEST_F(LoggingConsoleTest, AnInertLoggerStillEndsOnTheConsole)
{
    {
        Logging log(console, dir.path("missing/app.log").c_str(), 3, true, true);
        EXPECT_EQ(log.log(LogLevel::Critical, "a.cpp", "f", "lost"), -1);
    }
    const std::string shown = readStream(console);
    // The file could not be opened, so no start line or entry appears. The destructor still writes
    // the end line, and the console holds that line alone.
    EXPECT_TRUE(std::regex_match(shown, std::regex("\\* end [^\n]+\n"))) << shown;
}

TEST_F(LoggingConsoleTest, TheConsoleStreamCanBeSentElsewhere)
{
    std::FILE* other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    {
        Logging log(console, logPath().c_str(), 3, true, true);
        log.setConsoleStream(other);
        EXPECT_EQ(log.getConsoleStream(), other);
        log.log(LogLevel::Info, "a.cpp", "f", "moved");
    }
    EXPECT_EQ(readStream(console).find("moved"), std::string::npos);
    EXPECT_NE(readStream(other).find(" INFO a.cpp f : moved\n"), std::string::npos);
    std::fclose(other);
}

TEST_F(LoggingConsoleTest, TwoThreadsNeverMixTheirConsoleLines)
{
    constexpr int perThread = 300;
    {
        Logging log(console, logPath().c_str(), 3, true, false);
        auto writer = [&log](char letter) {
            const std::string body(200, letter);
            for (int i = 0; i < perThread; ++i)
                log.log(LogLevel::Info, "w.cpp", "w", "%s", body.c_str());
        };
        std::thread first(writer, 'A');
        std::thread second(writer, 'B');
        first.join();
        second.join();
    }
    const std::string shown = readStream(console);
    const std::regex entry("(0|[1-9][0-9]*)\\.[0-9]{6} INFO w\\.cpp w : (A{200}|B{200})");
    int entries = 0;
    size_t start = 0;
    // Each LF-ended line is taken in turn. Empty lines and lines starting with "* " are the
    // framing lines and are skipped. Every other line must be one whole entry of 200 identical
    // letters, so a mixed line fails.
    for (size_t end = shown.find('\n'); end != std::string::npos; start = end + 1, end = shown.find('\n', start)) {
        const std::string line = shown.substr(start, end - start);
        if (line.empty() || line.rfind("* ", 0) == 0)
            continue;
        EXPECT_TRUE(std::regex_match(line, entry)) << line;
        ++entries;
    }
    // The total must be 600, so no entry was lost or split.
    EXPECT_EQ(entries, 2 * perThread);
}

TEST(SimpleTimestampTest, MicrosecondsBetweenStartAndStop)
{
    SimpleTimestamp clock;
    const auto outerStart = std::chrono::steady_clock::now();
    // start() and stop() return raw counter readings. microseconds() is their difference scaled by
    // the counter frequency.
    const int64_t origin = clock.start();
    platform::sleepMs(20);
    const int64_t reading = clock.stop();
    const auto outerMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - outerStart).count();
    // The standard clock, read around both readings, bounds the result from above.
    EXPECT_LE(clock.microseconds(), outerMicroseconds);
    EXPECT_GE(reading, origin);
    // For example, at 10,000,000 ticks per second, 200,000 ticks give 200000 * 1000000 / 10000000
    // = 20000 microseconds.
    const int64_t expected = (reading - origin) * 1000000 / platform::counterFrequency();
    EXPECT_NEAR(static_cast<double>(clock.microseconds()), static_cast<double>(expected), 1.0);
    EXPECT_GE(clock.microseconds(), 20000);

    // A second stop() reads the counter again, and microseconds() follows the newer reading, so
    // neither can be smaller than before.
    const int64_t later = clock.stop();
    EXPECT_GE(later, reading);
    EXPECT_GE(clock.microseconds(), expected);
}

TEST(AppLogTest, TheProgramsLogIsInTheWorkingDirectory)
{
    // The counter makes the marker unique, since the file in the working directory may hold
    // entries from earlier runs.
    const std::string marker = "marker " + std::to_string(platform::counterNow());
    EXPECT_EQ(appLog.log(LogLevel::Info, __FILE__, "AppLogTest::run", "%s", marker.c_str()),
              static_cast<int32_t>(marker.size()));
    // appLog's threshold leaves out Debug and Diagnostic, so both return -1.
    EXPECT_EQ(appLog.log(LogLevel::Debug, __FILE__, "AppLogTest::run", "never"), -1);
    EXPECT_EQ(appLog.log(LogLevel::Diagnostic, __FILE__, "AppLogTest::run", "never"), -1);

    // Flushed line by line, so the entry is in the file already.
    const LogLines file = splitCrLf(readWholeFile("LorvexQueltFirmwareUpgrade.log"));
    EXPECT_EQ(file.bareLineFeeds, 0);
    std::vector<Entry> mine;
    for (const Entry& entry : entriesOf(file.lines))
        if (entry.message == marker)
            mine.push_back(entry);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].level, "INFO");
    // __FILE__ is cut to its file name.
    EXPECT_EQ(mine[0].file, "LoggingTest.cpp");
    EXPECT_EQ(mine[0].function, "AppLogTest::run");
}

TEST(AppLogTest, OpeningTheDebugConsoleShowsStandardOutput)
{
    // appLog's console stream is standard output. openDebugConsole returns it and marks the debug
    // console open.
    EXPECT_EQ(appLog.getConsoleStream(), stdout);
    EXPECT_EQ(openDebugConsole(), stdout);
    EXPECT_TRUE(platform::debugConsoleOpen());
    setConsoleAttribute(0x07);
}

namespace {

// Runs in a fresh process, where the debug console has not been opened.
bool consoleCopyLeadsNowhereBeforeTheDebugConsoleIsOpened()
{
    // The helper returns a bool instead of using gtest checks, because it runs in the child
    // process and its result travels back as the exit code.
    TempDir dir;
    std::FILE* console = std::tmpfile();
    // The helper fails at once if the debug console is already open, since the test needs it
    // closed.
    if (!dir.valid() || !console || platform::debugConsoleOpen())
        return false;
    int32_t result = 0;
    bool shownBefore = true;
    bool shownAfter = false;
    {
        // The expected result: consoleShown is false while the console is closed, and the entry
        // goes only to the file (result 9). After openDebugConsole, consoleShown becomes true.
        // Clearing the stream before the destructor keeps the end line off the console, so it
        // stays empty.
        Logging log(console, dir.path("app.log").c_str(), 3, true, true);
        shownBefore = log.consoleShown();
        result = log.log(LogLevel::Info, "a.cpp", "f", "%s", "file only");
        platform::openDebugConsole();
        shownAfter = log.consoleShown();
        log.setConsoleStream(nullptr);
    }
    const bool consoleEmpty = readStream(console).empty();
    std::fclose(console);
    const std::vector<Entry> entries = entriesOf(splitCrLf(readWholeFile(dir.path("app.log"))).lines);
    return result == 9 && consoleEmpty && !shownBefore && shownAfter && entries.size() == 1 &&
           entries[0].message == "file only";
}

} // namespace

TEST(LoggingDeathTest, TheConsoleCopyLeadsNowhereUntilTheDebugConsoleIsOpened)
{
    // The "threadsafe" style runs the test binary again for this test alone. The child therefore
    // starts with the debug console never opened, while earlier tests in this process have opened
    // it and left it open.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 means every condition held. The empty pattern accepts any standard error output.
    EXPECT_EXIT(std::exit(consoleCopyLeadsNowhereBeforeTheDebugConsoleIsOpened() ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
}
