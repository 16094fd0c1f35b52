// The console copy of the log on a terminal, where colours become ANSI sequences.
#include "Logging.h"
#include "Platform.h"

#include "TempDir.h"
#include "Terminal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

TEST(LoggingPosixTest, EachConsoleEntryIsColouredByItsLevel)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    // The console copy leads nowhere until the debug console is open.
    platform::openDebugConsole();
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    // The pseudo-terminal is given as the console stream, so the entries it receives are the
    // coloured ones.
    Logging log(terminal.terminal(), dir.path("test.log").c_str(), 3, true, true);
    // The console copy starts with an empty line and then the start line; these two reads use them
    // up, so the loop below sees only entries.
    EXPECT_EQ(terminal.takeThrough('\n'), "\n");
    EXPECT_EQ(terminal.takeThrough('\n').substr(0, 8), "* start ");
    const struct {
        LogLevel level;
        const char* colour;
        const char* name;
    } cases[] = {
        {LogLevel::Critical, "\033[0;30;101m", "CRITICAL"},
        {LogLevel::Error, "\033[0;91;40m", "ERROR"},
        {LogLevel::Warn, "\033[0;93;40m", "WARN"},
        {LogLevel::Info, "\033[0;37;40m", "INFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.log(c.level, "c.cpp", "f", "coloured");
        // On the terminal an entry is the colour sequence, the elapsed time, then " LEVEL file
        // function : message". The time is whatever lies between the two known ends.
        const std::string tail = std::string(" ") + c.name + " c.cpp f : coloured\n";
        const std::string shown = terminal.takeThrough('\n');
        const size_t colourSize = std::strlen(c.colour);
        // This guard keeps the substr calls below from running past the string or underflowing the
        // size.
        ASSERT_GE(shown.size(), colourSize + tail.size());
        EXPECT_EQ(shown.substr(0, colourSize), c.colour);
        EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
        const std::string time = shown.substr(colourSize, shown.size() - colourSize - tail.size());
        // The seconds have no leading zeros and are followed by exactly six digits of
        // microseconds.
        EXPECT_TRUE(std::regex_match(time, std::regex("(0|[1-9][0-9]*)\\.[0-9]{6}"))) << time;
    }
}
