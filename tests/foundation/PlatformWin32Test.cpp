// The Win32 side of the platform layer: the Camera Link directory in the registry, console colours, the
// performance counter, the loader's reasons and line-end translation.
#include "Platform.h"
#include "TestPlatform.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// For one test, this process's HKEY_LOCAL_MACHINE is a key of its own, deleted afterwards:
// the Camera Link directory it sets is seen by no other test running meanwhile.
class ScratchMachine {
public:
    // Creates a key under SOFTWARE named after the process id, with SOFTWARE\cameralink below it.
    // It then redirects this process's HKEY_LOCAL_MACHINE to that key, so the platform reads the
    // scratch value. valid() is true only when the redirection succeeded.
    ScratchMachine() : path("SOFTWARE\\quelt-test-" + std::to_string(GetCurrentProcessId()))
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr);
        if (root &&
            RegCreateKeyExA(root, cameraLink, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
            overridden = RegOverridePredefKey(HKEY_LOCAL_MACHINE, root) == ERROR_SUCCESS;
    }
    // The redirection is undone first, so the deletions below reach the real HKEY_LOCAL_MACHINE.
    // Keys go deepest first, because a key with subkeys cannot be deleted: cameralink, then
    // SOFTWARE under root, then root itself.
    ~ScratchMachine()
    {
        if (overridden)
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        removeKey();
        if (root) {
            RegDeleteKeyA(root, "SOFTWARE");
            RegCloseKey(root);
        }
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    }
    ScratchMachine(const ScratchMachine&) = delete;
    ScratchMachine& operator=(const ScratchMachine&) = delete;

    bool valid() const { return overridden; }
    // The size counts one zero after the text. A REG_MULTI_SZ value already carries its own zeros,
    // so this one ends the list. For example, "C:\\a\0" is 5 bytes and is written as 6.
    void set(DWORD type, const std::string& text) const
    {
        RegSetValueExA(key, "CLSERIALPATH", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    void setNumber(DWORD number) const
    {
        // Stores a REG_DWORD of four bytes, a type the directory lookup must reject.
        RegSetValueExA(key, "CLSERIALPATH", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    void removeValue() const { RegDeleteValueA(key, "CLSERIALPATH"); }
    // Closes the handle and sets it to null, so the destructor's second call closes nothing twice.
    // Deleting cameralink lets a test read with the whole key gone.
    void removeKey()
    {
        if (key)
            RegCloseKey(key);
        key = nullptr;
        if (root)
            RegDeleteKeyA(root, cameraLink);
    }

private:
    static constexpr const char* cameraLink = "SOFTWARE\\cameralink";
    const std::string path;
    HKEY root = nullptr;
    HKEY key = nullptr;
    bool overridden = false;
};

} // namespace

// REG_SZ comes back as stored, trailing backslash included. REG_EXPAND_SZ expands variables that
// are set and leaves unset ones as written. REG_MULTI_SZ gives its first string and sets several
// only when more strings follow. A number, a missing value and a missing key all give an empty
// directory.
TEST(PlatformWin32Test, RegistryValuesAsTheCameraLinkDirectoryIsRead)
{
    ScratchMachine machine;
    ASSERT_TRUE(machine.valid());
    platform::setEnvironmentVariable("QUELT_TEST_ROOT", "C:\\grabbers");
    const struct {
        DWORD type;
        std::string stored;
        const char* read;
        bool several;
    } cases[] = {
        {REG_SZ, "C:\\cameralink", "C:\\cameralink", false},
        {REG_SZ, "C:\\cameralink\\", "C:\\cameralink\\", false},
        {REG_SZ, "", "", false},
        {REG_EXPAND_SZ, "%QUELT_TEST_ROOT%\\cameralink", "C:\\grabbers\\cameralink", false},
        {REG_EXPAND_SZ, "D:\\serial\\", "D:\\serial\\", false},
        {REG_EXPAND_SZ, "%QUELT_TEST_UNSET%\\x", "%QUELT_TEST_UNSET%\\x", false},
        {REG_MULTI_SZ, std::string("C:\\a\0", 5), "C:\\a", false},
        {REG_MULTI_SZ, std::string("C:\\a\0D:\\b\0", 10), "C:\\a", true},
    };
    for (const auto& c : cases) {
        machine.set(c.type, c.stored);
        EXPECT_EQ(platform::cameraLinkDirectory(), c.read) << c.stored;
        // several starts opposite to the expected value, so the call must really write it.
        bool several = !c.several;
        EXPECT_EQ(platform::cameraLinkDirectory(&several), c.read) << c.stored;
        EXPECT_EQ(several, c.several) << c.stored;
    }
    machine.setNumber(7);
    EXPECT_EQ(platform::cameraLinkDirectory(), "");
    machine.removeValue();
    EXPECT_EQ(platform::cameraLinkDirectory(), "");
    machine.removeKey();
    EXPECT_EQ(platform::cameraLinkDirectory(), "");
    platform::setEnvironmentVariable("QUELT_TEST_ROOT", "");
}

TEST(PlatformWin32Test, AFileHasNoTerminalColumns)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // A file and a null stream both have 0 columns.
    EXPECT_EQ(platform::terminalColumns(file), 0);
    std::fclose(file);
    EXPECT_EQ(platform::terminalColumns(nullptr), 0);
}

TEST(PlatformWin32Test, ConsoleAttributesGoToTheConsoleAndNotIntoItsText)
{
    // The console the test runs in, whatever its standard streams lead to.
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &before)) {
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        GTEST_SKIP() << "started without a console (wine without a terminal gives none)";
    }
    // The CONOUT$ handle is wrapped in a C stream, so the platform sees the console even when
    // stdout is redirected. The column count is the visible window's width, Right - Left + 1; for
    // example, Left 0 and Right 119 give 120.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), 0);
    ASSERT_GE(descriptor, 0);
    std::FILE* stream = _fdopen(descriptor, "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(platform::isTerminal(stream));
    EXPECT_EQ(platform::terminalColumns(stream), before.srWindow.Right - before.srWindow.Left + 1);
    // Each attribute must land in the console's state, with its low byte equal to the value set,
    // rather than in the text. The original attributes are restored afterwards, and fclose also
    // closes the console handle.
    for (const uint16_t attribute : {0x07, 0x0C, 0x0E, 0x0A, 0x1E, 0xC0}) {
        std::fputs("text ", stream);
        platform::setConsoleTextAttribute(stream, attribute);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
        EXPECT_EQ(info.wAttributes & 0xFF, attribute);
    }
    SetConsoleTextAttribute(console, before.wAttributes);
    std::fclose(stream);
}

// counterFrequency must equal the performance counter's frequency. counterNow must fall between
// two direct counter reads. A 25 ms floor after a 30 ms sleep leaves room for timer slack.
TEST(PlatformWin32Test, TheCounterIsThePerformanceCounter)
{
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(platform::counterFrequency(), frequency.QuadPart);
    LARGE_INTEGER before;
    LARGE_INTEGER after;
    QueryPerformanceCounter(&before);
    const int64_t now = platform::counterNow();
    Sleep(30);
    QueryPerformanceCounter(&after);
    EXPECT_GE(now, before.QuadPart);
    EXPECT_LE(now, after.QuadPart);
    EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 25);
}

TEST(PlatformWin32Test, ALibraryThatDoesNotLoadTellsTheSystemsReason)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    writeWholeFile(dir.path("clserfake.dll"), "not a library");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.path("clserfake.dll"), "error 193: "},
        {dir.path("missing.dll"), "error 126: "},
    };
    // The failure text starts with "error <code>: " and goes on with the system's message, without
    // a trailing line end. The file that is not a library and the missing file give different
    // codes.
    for (const auto& c : cases) {
        std::string failure;
        EXPECT_EQ(platform::loadLibrary(c.path, &failure), nullptr);
        EXPECT_EQ(failure.rfind(c.reason, 0), 0u) << failure;
        EXPECT_GT(failure.size(), std::string(c.reason).size()) << "the system's text follows the code";
        EXPECT_NE(failure.back(), '\n');
    }
}

// The preferred separator is the backslash, but a forward slash also separates. A colon does not.
TEST(PlatformWin32Test, EitherSlashSeparatesFolders)
{
    EXPECT_EQ(platform::pathSeparator(), '\\');
    EXPECT_TRUE(platform::isPathSeparator('\\'));
    EXPECT_TRUE(platform::isPathSeparator('/'));
    EXPECT_FALSE(platform::isPathSeparator(':'));
}

// A "w" stream writes "\n" as "\r\n". While UntranslatedOutput is alive, "camera\r\n" passes
// unchanged instead of becoming "\r\r\n". After it goes out of scope, translation applies again to
// "ours again\n".
TEST(PlatformWin32Test, UntranslatedOutputPassesLineEndsAsTheyAre)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    std::FILE* file = std::fopen(dir.path("out.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("ours\n", file);
    {
        const platform::UntranslatedOutput raw(file);
        std::fputs("camera\r\n", file);
    }
    std::fputs("ours again\n", file);
    std::fclose(file);
    EXPECT_EQ(readWholeFile(dir.path("out.txt")), "ours\r\ncamera\r\nours again\r\n");
}
