// The Win32 side of the platform layer: the registry, console colours, the
// performance counter, the loader's reasons and line-end translation.
#include "Platform.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A key of its own under HKEY_LOCAL_MACHINE for one test, deleted afterwards.
class ScratchKey {
public:
    ScratchKey() : path("SOFTWARE\\quelt-test-" + std::to_string(GetCurrentProcessId()))
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    }
    ~ScratchKey()
    {
        if (key)
            RegCloseKey(key);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    bool valid() const { return key != nullptr; }
    void set(const char* name, DWORD type, const std::string& text) const
    {
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    void setNumber(const char* name, DWORD number) const
    {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }

    const std::string path;

private:
    HKEY key = nullptr;
};

} // namespace

TEST(PlatformWin32Test, RegistryValuesAsTheCameraLinkDirectoryIsRead)
{
    ScratchKey scratch;
    ASSERT_TRUE(scratch.valid());
    platform::setEnvironmentVariable("QUELT_TEST_ROOT", "C:\\grabbers");
    const struct {
        const char* name;
        DWORD type;
        std::string stored;
        const char* read;
    } cases[] = {
        {"Plain", REG_SZ, "C:\\cameralink", "C:\\cameralink"},
        {"FinalBackslash", REG_SZ, "C:\\cameralink\\", "C:\\cameralink\\"},
        {"Empty", REG_SZ, "", ""},
        {"Expandable", REG_EXPAND_SZ, "%QUELT_TEST_ROOT%\\cameralink", "C:\\grabbers\\cameralink"},
        {"ExpandableWithoutReference", REG_EXPAND_SZ, "D:\\serial\\", "D:\\serial\\"},
        {"ExpandableUnknownReference", REG_EXPAND_SZ, "%QUELT_TEST_UNSET%\\x", "%QUELT_TEST_UNSET%\\x"},
        {"MultiString", REG_MULTI_SZ, std::string("C:\\a\0", 5), "C:\\a"},
        {"MultiStringOfSeveral", REG_MULTI_SZ, std::string("C:\\a\0D:\\b\0", 10), "C:\\a"},
    };
    for (const auto& c : cases)
        scratch.set(c.name, c.type, c.stored);
    scratch.setNumber("Number", 7);
    for (const auto& c : cases)
        EXPECT_EQ(platform::readMachineRegistryString(scratch.path, c.name), c.read) << c.name;
    bool several = true;
    EXPECT_EQ(platform::readMachineRegistryString(scratch.path, "MultiString", &several), "C:\\a");
    EXPECT_FALSE(several);
    EXPECT_EQ(platform::readMachineRegistryString(scratch.path, "MultiStringOfSeveral", &several), "C:\\a");
    EXPECT_TRUE(several);
    EXPECT_EQ(platform::readMachineRegistryString(scratch.path, "Number"), "");
    EXPECT_EQ(platform::readMachineRegistryString(scratch.path, "Absent"), "");
    EXPECT_EQ(platform::readMachineRegistryString(scratch.path + "\\absent", "Plain"), "");
    platform::setEnvironmentVariable("QUELT_TEST_ROOT", "");
}

TEST(PlatformWin32Test, AFileHasNoTerminalColumns)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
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
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), 0);
    ASSERT_GE(descriptor, 0);
    std::FILE* stream = _fdopen(descriptor, "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(platform::isTerminal(stream));
    EXPECT_EQ(platform::terminalColumns(stream), before.srWindow.Right - before.srWindow.Left + 1);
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
    for (const auto& c : cases) {
        std::string failure;
        EXPECT_EQ(platform::loadLibrary(c.path, &failure), nullptr);
        EXPECT_EQ(failure.rfind(c.reason, 0), 0u) << failure;
        EXPECT_GT(failure.size(), std::string(c.reason).size()) << "the system's text follows the code";
        EXPECT_NE(failure.back(), '\n');
    }
}

TEST(PlatformWin32Test, EitherSlashSeparatesFolders)
{
    EXPECT_EQ(platform::pathSeparator(), '\\');
    EXPECT_TRUE(platform::isPathSeparator('\\'));
    EXPECT_TRUE(platform::isPathSeparator('/'));
    EXPECT_FALSE(platform::isPathSeparator(':'));
}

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
