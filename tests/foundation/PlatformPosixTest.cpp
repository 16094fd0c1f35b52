// The POSIX side of the platform layer: what stands in for the registry, terminals
// and their ANSI colours, the host and user names.
#include "Platform.h"

#include "TempDir.h"
#include "Terminal.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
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
    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::string previous;
    bool hadValue = false;
};

int openerCalls = 0;
void countingOpener()
{
    ++openerCalls;
}

} // namespace

TEST(PlatformTest, ComputerNameIsTheHostName)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(platform::computerName(), host);
    EXPECT_LE(platform::computerName().size(), 255u);
}

TEST(PlatformTest, UserNameIsKnown)
{
    const std::string name = platform::userName();
    EXPECT_LE(name.size(), 255u);
    if (const passwd* entry = getpwuid(geteuid())) {
        EXPECT_FALSE(name.empty()) << "the account " << entry->pw_name << " has a name";
    }
}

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

TEST(PlatformTest, TheCameraLinkDirectoryComesFromTheEnvironment)
{
    {
        ScopedEnvironment set("CLSERIALPATH", "/opt/cameralink/serial");
        EXPECT_EQ(platform::readMachineRegistryString("SOFTWARE\\cameralink", "CLSERIALPATH"), "/opt/cameralink/serial");
        EXPECT_EQ(platform::readMachineRegistryString("SOFTWARE\\other", "CLSERIALPATH"), "");
        EXPECT_EQ(platform::readMachineRegistryString("SOFTWARE\\cameralink", "OTHER"), "");
    }
    {
        ScopedEnvironment unset("CLSERIALPATH", nullptr);
        EXPECT_EQ(platform::readMachineRegistryString("SOFTWARE\\cameralink", "CLSERIALPATH"), "");
    }
    {
        ScopedEnvironment empty("CLSERIALPATH", "");
        EXPECT_EQ(platform::readMachineRegistryString("SOFTWARE\\cameralink", "CLSERIALPATH"), "");
    }
}

TEST(PlatformTest, AnOverlongCameraLinkDirectoryIsCutAt1023Characters)
{
    const std::string longPath(2000, 'd');
    ScopedEnvironment set("CLSERIALPATH", longPath.c_str());
    EXPECT_EQ(platform::readMachineRegistryString("SOFTWARE\\cameralink", "CLSERIALPATH"), longPath.substr(0, 1023));
}

TEST(PlatformTest, PathSeparator)
{
    EXPECT_EQ(platform::pathSeparator(), '/');
    EXPECT_TRUE(platform::isPathSeparator('/'));
    EXPECT_FALSE(platform::isPathSeparator('\\'));
}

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

TEST(PlatformTest, ConsoleAttributesBecomeAnsiColoursOnATerminal)
{
    const struct {
        uint16_t attribute;
        const char* sequence;
    } cases[] = {
        {0x07, "\033[0;37;40m"},  {0x0C, "\033[0;91;40m"},  {0x0E, "\033[0;93;40m"},  {0x0A, "\033[0;92;40m"},
        {0x0F, "\033[0;97;40m"},  {0x05, "\033[0;35;40m"},  {0x0D, "\033[0;95;40m"},  {0xC0, "\033[0;30;101m"},
        {0x01, "\033[0;34;40m"},  {0x02, "\033[0;32;40m"},  {0x04, "\033[0;31;40m"},  {0x00, "\033[0;30;40m"},
        {0x10, "\033[0;30;44m"},  {0x20, "\033[0;30;42m"},  {0x40, "\033[0;30;41m"},  {0x80, "\033[0;30;100m"},
        {0xFF, "\033[0;97;107m"}, {0x1E, "\033[0;93;44m"},  {0xFF07, "\033[0;37;40m"},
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
    StdoutCapture capture;
    platform::openDebugConsole();
    platform::setConsoleTextAttribute(stdout, 0x0E);
    return capture.captured().empty() && platform::debugConsoleOpen();
}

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
