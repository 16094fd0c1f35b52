// The Debug Console of the Windows program: a console of its own, whatever standard
// output it inherited, showing standard output, the log's entries and the port's echo.
#include "Logging.h"
#include "Platform.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

// Standard output led to a file while it lives, as for a program started from a script
// with its output redirected; the test's own output and console come back afterwards.
class OutputToFile {
public:
    explicit OutputToFile(const std::string& path)
        : savedDescriptor(_dup(_fileno(stdout))), savedHandle(GetStdHandle(STD_OUTPUT_HANDLE))
    {
        std::fflush(stdout);
        if (std::freopen(path.c_str(), "w", stdout))
            SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    }
    ~OutputToFile()
    {
        std::fflush(stdout);
        platform::closeDebugConsole();
        FreeConsole();
        if (savedDescriptor >= 0) {
            _dup2(savedDescriptor, _fileno(stdout));
            _close(savedDescriptor);
        }
        SetStdHandle(STD_OUTPUT_HANDLE, savedHandle);
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
    OutputToFile(const OutputToFile&) = delete;
    OutputToFile& operator=(const OutputToFile&) = delete;

private:
    const int savedDescriptor;
    const HANDLE savedHandle;
};

// Everything the process's console shows, row after row.
std::string consoleScreen()
{
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return "";
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string screen;
    if (GetConsoleScreenBufferInfo(console, &info)) {
        screen.resize(static_cast<size_t>(info.dwSize.X) * static_cast<size_t>(info.dwCursorPosition.Y + 1));
        DWORD read = 0;
        ReadConsoleOutputCharacterA(console, &screen[0], static_cast<DWORD>(screen.size()), COORD{0, 0}, &read);
        screen.resize(read);
    }
    CloseHandle(console);
    return screen;
}

std::string fileText(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

TEST(LoggingWin32Test, TheDebugConsoleIsItsOwnAndShowsWhatTheProgramWritesEvenWhenOutputWentToAFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string redirected = dir.path("output.txt");
    {
        const OutputToFile inherited(redirected);
        openDebugConsole();
        std::printf("x: 12, y: 34, type: 1\n");
        appLog.log(LogLevel::Error, __FILE__, "LoggingWin32Test", "readReg(b030) failed: %s",
                   "Error: no such register");
        appLog.consoleChunk(0x0A, "LQ2048-CL\r\n");

        char title[64] = {};
        GetConsoleTitleA(title, sizeof title);
        EXPECT_STREQ(title, "Debug Console");
        const std::string screen = consoleScreen();
        EXPECT_NE(screen.find("x: 12, y: 34, type: 1"), std::string::npos) << screen;
        EXPECT_NE(screen.find("LoggingWin32Test : readReg(b030) failed: Error: no such register"), std::string::npos)
            << screen;
        EXPECT_NE(screen.find("LQ2048-CL"), std::string::npos) << screen;

        // Opened again, as each service console does: the same console, its lines kept.
        openDebugConsole();
        std::printf("second opening\n");
        const std::string again = consoleScreen();
        EXPECT_NE(again.find("x: 12, y: 34, type: 1"), std::string::npos) << again;
        EXPECT_NE(again.find("second opening"), std::string::npos) << again;
    }
    EXPECT_EQ(fileText(redirected), "");
}

} // namespace
