// The POSIX side of the platform layer: what stands in for the registry, terminals
// and their ANSI colours, the host and user names.
#include "Platform.h"

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "Terminal.h"

#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // Records the old value, if there is one, before changing the variable. A null value removes
    // the variable, so tests can tell an unset variable apart from one set to the empty string.
    ScopedEnvironment(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name)) {
            previous = old;
            hadValue = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // hadValue separates an old empty value from no value at all: the first is set back to empty,
    // the second is removed again. previous alone could not tell these apart.
    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the caller's name must outlive the object. The tests pass
    // literals, which do.
    const char* name;
    std::string previous;
    bool hadValue = false;
};

// Starts at zero in each fresh death-test process. colourGoesToAnOpenDebugConsoleWindow requires
// exactly one call.
int openerCalls = 0;
void countingOpener()
{
    ++openerCalls;
}

} // namespace

// One byte of the zeroed 256-byte buffer is held back, so the host name stays zero-terminated even
// if gethostname fills the rest. That is why the platform's name may be at most 255 characters.
TEST(PlatformTest, ComputerNameIsTheHostName)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(platform::computerName(), host);
    EXPECT_LE(platform::computerName().size(), 255u);
}

// A non-empty name is required only when the effective user has a password entry. Without one,
// only the 255-character bound is checked.
TEST(PlatformTest, UserNameIsKnown)
{
    const std::string name = platform::userName();
    EXPECT_LE(name.size(), 255u);
    if (const passwd* entry = getpwuid(geteuid())) {
        EXPECT_FALSE(name.empty()) << "the account " << entry->pw_name << " has a name";
    }
}

// cos(0) gives exactly 1, which shows the symbol really is the math function. The second lookup
// asks libm for a name it does not export and expects null rather than a failure.
TEST(PlatformTest, LoadsALibraryAndFindsItsFunctions)
{
    platform::LibraryHandle library = platform::loadLibrary("libm.so.6");
    ASSERT_NE(library, nullptr);
    using Cosine = double (*)(double);
    const auto cosine = reinterpret_cast<Cosine>(platform::findSymbol(library, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(platform::findSymbol(library, "clSerialInit"), nullptr);
    platform::freeLibrary(library);
}

// several starts true, so the test sees the call write false for a single directory. An unset
// variable and an empty one both give an empty directory.
TEST(PlatformTest, TheCameraLinkDirectoryComesFromTheEnvironment)
{
    {
        ScopedEnvironment set("CLSERIALPATH", "/opt/cameralink/serial");
        EXPECT_EQ(platform::cameraLinkDirectory(), "/opt/cameralink/serial");
        bool several = true;
        EXPECT_EQ(platform::cameraLinkDirectory(&several), "/opt/cameralink/serial");
        EXPECT_FALSE(several);
    }
    {
        ScopedEnvironment unset("CLSERIALPATH", nullptr);
        EXPECT_EQ(platform::cameraLinkDirectory(), "");
    }
    {
        ScopedEnvironment empty("CLSERIALPATH", "");
        EXPECT_EQ(platform::cameraLinkDirectory(), "");
    }
}

// With a 2000-character value, only the first 1023 characters come back.
TEST(PlatformTest, AnOverlongCameraLinkDirectoryIsCutAt1023Characters)
{
    const std::string longPath(2000, 'd');
    ScopedEnvironment set("CLSERIALPATH", longPath.c_str());
    EXPECT_EQ(platform::cameraLinkDirectory(), longPath.substr(0, 1023));
}

TEST(PlatformTest, PathSeparator)
{
    EXPECT_EQ(platform::pathSeparator(), '/');
    EXPECT_TRUE(platform::isPathSeparator('/'));
    EXPECT_FALSE(platform::isPathSeparator('\\'));
}

// A pseudo terminal counts as a terminal. A temporary file does not, and neither does a null
// stream.
TEST(PlatformTest, IsTerminal)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    EXPECT_TRUE(platform::isTerminal(terminal.terminal()));
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::isTerminal(file));
    std::fclose(file);
    EXPECT_FALSE(platform::isTerminal(nullptr));
}

// Each width is set on the pseudo terminal with TIOCSWINSZ before it is read back, so the value
// must come from the terminal itself and not from the environment. A file and a null stream give 0
// columns.
TEST(PlatformTest, TerminalColumnsAreThoseTheTerminalSaysAndNoneElsewhere)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    for (const unsigned short columns : {80, 132, 20}) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ASSERT_EQ(ioctl(fileno(terminal.terminal()), TIOCSWINSZ, &size), 0);
        EXPECT_EQ(platform::terminalColumns(terminal.terminal()), columns);
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::terminalColumns(file), 0);
    std::fclose(file);
    EXPECT_EQ(platform::terminalColumns(nullptr), 0);
}

// Every sequence ends in 'm', so takeThrough('m') takes exactly one sequence per attribute and
// nothing from the next. 0xFF07 gives the same text as 0x07, so bits above the low byte are
// ignored.
TEST(PlatformTest, ConsoleAttributesBecomeAnsiColoursOnATerminal)
{
    const struct {
        uint16_t attribute;
        const char* sequence;
    } cases[] = {
        {0x07, "\033[0;37;40m"},  {0x0C, "\033[0;91;40m"}, {0x0E, "\033[0;93;40m"},   {0x0A, "\033[0;92;40m"},
        {0x0F, "\033[0;97;40m"},  {0x05, "\033[0;35;40m"}, {0x0D, "\033[0;95;40m"},   {0xC0, "\033[0;30;101m"},
        {0x01, "\033[0;34;40m"},  {0x02, "\033[0;32;40m"}, {0x04, "\033[0;31;40m"},   {0x00, "\033[0;30;40m"},
        {0x10, "\033[0;30;44m"},  {0x20, "\033[0;30;42m"}, {0x40, "\033[0;30;41m"},   {0x80, "\033[0;30;100m"},
        {0xFF, "\033[0;97;107m"}, {0x1E, "\033[0;93;44m"}, {0xFF07, "\033[0;37;40m"},
    };
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        platform::setConsoleTextAttribute(terminal.terminal(), c.attribute);
        EXPECT_EQ(terminal.takeThrough('m'), c.sequence);
    }
}

// Each of these runs in a fresh process of its own, where the debug console has not been opened.
bool colourGoesToAnOpenDebugConsoleWindow()
{
    // stdout is captured and is no terminal. Before the console is opened, setting a colour must
    // write nothing. After the console is opened through the installed opener, the next colour
    // must write exactly its sequence, and the opener must have run once.
    StdoutCapture capture;
    platform::setDebugConsoleOpener(countingOpener);
    platform::setConsoleTextAttribute(stdout, 0x0C);
    const bool nothingBeforeOpen = capture.captured().empty();
    platform::openDebugConsole();
    platform::setConsoleTextAttribute(stdout, 0x0E);
    const bool colourAfterOpen = capture.captured() == "\033[0;93;40m";
    return nothingBeforeOpen && colourAfterOpen && openerCalls == 1;
}

bool noColourGoesToARedirectedStandardOutput()
{
    // Here no opener is installed. The console still counts as open, yet the captured stdout must
    // receive no colour.
    StdoutCapture capture;
    platform::openDebugConsole();
    platform::setConsoleTextAttribute(stdout, 0x0E);
    return capture.captured().empty() && platform::debugConsoleOpen();
}

// The threadsafe style re-executes the binary, so the child starts with no console opened and no
// opener set. std::exit turns the helper's result into the exit code the test checks.
TEST(PlatformDeathTest, AnOpenDebugConsoleWindowGetsColourEvenWhenNotATerminal)
{
    // The window front end shows standard output in its own console window: colour goes
    // there although standard output is a pipe, but only once that window has been opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(colourGoesToAnOpenDebugConsoleWindow() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(PlatformDeathTest, WithoutAWindowARedirectedStandardOutputStaysUncoloured)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(noColourGoesToARedirectedStandardOutput() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Each entry is opened in all three modes. A regular file and a link to one open; a folder, a FIFO
// and a device are refused. Each opened descriptor must be closed on exec and must not be left
// non-blocking.
TEST(PlatformTest, OnlyRegularFilesOpenNeverBlockingAndNotInheritedByChildren)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    writeWholeFile(dir.path("file"), "bytes");
    std::filesystem::create_directory(dir.path("folder"));
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("file", dir.path("link"));
    const struct {
        const char* name;
        bool opens;
    } cases[] = {{"file", true}, {"link", true}, {"folder", false}, {"fifo", false}, {"/dev/null", false}};
    for (const auto& c : cases) {
        for (const char* mode : {"rb", "ab", "wb"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            // A name starting with '/' is an absolute path and is used as it stands. Other names
            // live in the temporary folder.
            const std::string path = c.name[0] == '/' ? c.name : dir.path(c.name);
            // A FIFO opened the ordinary way would wait here for a partner for ever.
            std::FILE* file = platform::openRegularFile(path, mode);
            EXPECT_EQ(file != nullptr, c.opens);
            if (!file)
                continue;
            EXPECT_NE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, 0);
            EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0) << "reads and writes block as usual";
            std::fclose(file);
        }
    }
    // "wb" through the link or the file emptied "bytes". The FIFO is still a FIFO, so refusing it
    // did not replace it.
    EXPECT_EQ(readWholeFile(dir.path("file")), "") << "only a regular file is truncated";
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path("fifo")));
}

// "two" names "one" by absolute path, and "one" names "file" relative to its own folder, so
// followLinks resolves a chain of two links to the real file. pathKind also looks through links.
// "loop" names itself; followLinks must stop and hand back that path instead of repeating without
// end.
TEST(PlatformTest, PathKindsAndLinkChains)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    writeWholeFile(dir.path("file"), "x");
    std::filesystem::create_directory(dir.path("folder"));
    std::filesystem::create_symlink("file", dir.path("one"));
    std::filesystem::create_symlink(dir.path("one"), dir.path("two"));
    std::filesystem::create_symlink("loop", dir.path("loop"));
    EXPECT_EQ(platform::pathKind(dir.path("file")), platform::PathKind::RegularFile);
    EXPECT_EQ(platform::pathKind(dir.path("two")), platform::PathKind::RegularFile);
    EXPECT_EQ(platform::pathKind(dir.path("folder")), platform::PathKind::Directory);
    EXPECT_EQ(platform::pathKind("/dev/null"), platform::PathKind::Other);
    EXPECT_EQ(platform::pathKind(dir.path("missing")), platform::PathKind::Missing);
    EXPECT_EQ(platform::followLinks(dir.path("two")), dir.path("file"));
    EXPECT_EQ(platform::followLinks(dir.path("file")), dir.path("file"));
    EXPECT_EQ(platform::followLinks(dir.path("loop")), dir.path("loop")) << "a loop of links ends";
}

// With 0, 1 and 2 closed, the next open would take one of those numbers. openStandardDescriptors
// fills them, so a file opened afterwards gets a descriptor above 2. Writes to 1 and 2 and a read
// from 0 must still fail. _Exit ends the child at once, without exit handlers or stream flushes.
TEST(PlatformDeathTest, ClosedStandardDescriptorsAreOpenedSoThatUsingThemStillFails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            close(0);
            close(1);
            close(2);
            platform::openStandardDescriptors();
            TempDir dir;
            const int ours = open(dir.path("ours").c_str(), O_CREAT | O_WRONLY, 0600);
            char byte = 0;
            const bool ok = ours > 2 && write(1, "x", 1) < 0 && write(2, "x", 1) < 0 && read(0, &byte, 1) < 0;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PlatformTest, AnInterruptIsHandedToTheWatchInsteadOfEndingTheProgram)
{
    // wait(ms) answers whether an interrupt arrived within that time. No interrupt has been raised
    // yet, so a 10 ms wait gives false.
    platform::InterruptWatch watch;
    EXPECT_FALSE(watch.wait(10));
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        // The process must survive both SIGINT and SIGTERM. The watch reports the signal within
        // five seconds, and a wait right after gives false, so one signal is taken only once.
        raise(number);
        EXPECT_TRUE(watch.wait(5000));
        EXPECT_FALSE(watch.wait(0)) << "each interrupt counts once";
    }
}

// A disk that fills up in the middle of a line (here a file size limit): the line is
// taken back whole, and a record left without its last line end gets one before the
// next line, so that no line is ever torn or glued onto another.
TEST(PlatformAppend, ALineLandsWholeOrNotAtAll)
{
    // 0 marks "no limit". The limit is raised only around the append, so writing and reading the
    // file happen without it. For example, "0123456789\n" is 11 bytes; a limit of 16 leaves 5, so
    // "four\n" fits exactly while the 29-byte line is refused and the file is unchanged.
    // "0123456789" lacks its line end and needs 1 + 5 bytes for "next\n": at 15 nothing is added,
    // not even the line end, and at 16 both go in.
    constexpr rlim_t unlimited = 0;
    const struct {
        const char* name;
        std::string before;
        rlim_t limit; // bytes the file may hold; 0: no limit
        std::string text;
        bool appended;
        std::string after;
    } cases[] = {
        {"a line that does not fit", "0123456789\n", 16, "a line of twenty-nine bytes.\n", false, "0123456789\n"},
        {"nothing more fits", "0123456789\n", 11, "x\n", false, "0123456789\n"},
        {"a line that just fits", "0123456789\n", 16, "four\n", true, "0123456789\nfour\n"},
        {"the last line lacks its end", "0123456789", unlimited, "next\n", true, "0123456789\nnext\n"},
        {"its end and the line do not fit", "0123456789", 15, "next\n", false, "0123456789"},
        {"its end and the line just fit", "0123456789", 16, "next\n", true, "0123456789\nnext\n"},
        {"an empty record", "", unlimited, "first\n", true, "first\n"},
        {"an empty text only checks", "0123456789", unlimited, "", true, "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(dir.valid());
        const std::string path = dir.path("record.jsonl");
        writeWholeFile(path, c.before);
        // Starting from the opposite of the expected result means an append that never assigned
        // would fail the check.
        bool appended = !c.appended;
        if (c.limit != unlimited) {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.active);
            appended = platform::appendToFile(path, c.text);
        } else {
            appended = platform::appendToFile(path, c.text);
        }
        EXPECT_EQ(appended, c.appended);
        EXPECT_EQ(readWholeFile(path), c.after);
    }
}
