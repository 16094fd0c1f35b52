// Discovery where Windows has it: "clser*.dll" in any letter case, the directory
// from the registry value CLSERIALPATH, and why a DLL did not load; the echo of
// camera bytes on a text-mode stream.
#include "ClSerial.h"
#include "Logging.h"
#include "Platform.h"
#include "SimDir.h"
#include "TestPlatform.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using quelt_test::SimDir;

namespace {

// Callers note the log's length before acting and search only the text after that offset, so lines
// from earlier tests cannot match.
std::string logText()
{
    return SimDir::readFile("LorvexQueltFirmwareUpgrade.log");
}

// Sets HKLM\SOFTWARE\cameralink CLSERIALPATH for one test and puts the former state back.
class ScopedCameraLinkPath {
public:
    // When the key cannot be created or opened, key stays null, valid() is false and the
    // destructor restores nothing.
    ScopedCameraLinkPath()
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\cameralink", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        // size goes in as the buffer's capacity of 1024 bytes and comes back as the value's byte
        // count, which formerSize keeps for the restore.
        DWORD size = sizeof former;
        hadValue = key && RegQueryValueExA(key, "CLSERIALPATH", nullptr, &formerType, former, &size) == ERROR_SUCCESS;
        formerSize = size;
    }
    ~ScopedCameraLinkPath()
    {
        if (!key)
            return;
        // The former type and bytes are written back unchanged; with no former value, the test's
        // value is deleted.
        if (hadValue)
            RegSetValueExA(key, "CLSERIALPATH", 0, formerType, former, formerSize);
        else
            RegDeleteValueA(key, "CLSERIALPATH");
        RegCloseKey(key);
    }
    ScopedCameraLinkPath(const ScopedCameraLinkPath&) = delete;
    ScopedCameraLinkPath& operator=(const ScopedCameraLinkPath&) = delete;

    bool valid() const { return key != nullptr; }
    // Writes the string plus the NUL after it, so "C:\d" with one embedded NUL (5 characters) goes
    // out as 6 bytes, ending in the double NUL a REG_MULTI_SZ list needs.
    void set(DWORD type, const std::string& path) const
    {
        RegSetValueExA(key, "CLSERIALPATH", 0, type, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
    }

private:
    HKEY key = nullptr;
    bool hadValue = false;
    DWORD formerType = 0;
    BYTE former[1024] = {};
    DWORD formerSize = 0;
};

} // namespace

// A name qualifies when it begins with clser and ends in exactly .dll, letter case ignored, except
// clserialall.dll itself.
TEST(LibraryNames, ClserDllInAnyLetterCaseButNotClserialall)
{
    const struct {
        const char* name;
        bool qualifies;
    } cases[] = {
        {"clsersim.dll", true},     {"CLSERCAPS.DLL", true},    {"ClSerMixed.Dll", true},   {"clser.dll", true},
        {"clserialall2.dll", true}, {"clserialall.dll", false}, {"CLSERIALALL.DLL", false}, {"ClSerialAll.dll", false},
        {"libclserx.dll", false},   {"myclser.dll", false},     {"clserx.so", false},       {"clser.dllx", false},
        {"clserx.dll.bak", false},  {"clser", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClSerialContainer::isSerialLibraryName(c.name), c.qualifies) << c.name;
}

TEST(Discovery, LoadsEveryQualifyingDllAndLogsWhyOthersDoNotLoad)
{
    SimDir dir;
    dir.install("clsersim.dll", "manufacturer=One\nports=1\n", SimDir::Install::Copy);
    dir.install("CLSERTWO.DLL", "manufacturer=Two\nports=2\n", SimDir::Install::Copy);
    dir.install("clserialall.dll", "manufacturer=All\nports=1\n", SimDir::Install::Copy);
    dir.install("notclser.dll", "manufacturer=Not\nports=1\n", SimDir::Install::Copy);
    dir.addBroken("clserbroken.dll");
    dir.installNoFlush("clsernoflush.dll", "manufacturer=NoFlush\nports=1\n");
    // This DLL imports from one that is never installed, so it fails on a missing dependency
    // rather than on a bad file.
    std::filesystem::copy_file(CLSER_NEEDS_ABSENT_PATH, dir.file("clserneedsabsent.dll"));

    const size_t logged = logText().size();
    ClSerialContainer container(dir.path().c_str());
    // Sorting keeps the check independent of the order in which the libraries were found.
    std::vector<std::string> names = portNames(container);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"One#SimPort0#Port0", "Two#SimPort0#Port0", "Two#SimPort1#Port1"}));

    const std::string log = logText().substr(logged);
    const std::string folder = dir.path() + "\\";
    // 193 is ERROR_BAD_EXE_FORMAT, for a file that is no loadable image; 126 is
    // ERROR_MOD_NOT_FOUND, for a missing imported module.
    const struct {
        std::string library;
        std::string reason;
    } failures[] = {
        {"clserbroken.dll", ": error 193: "},
        {"clserneedsabsent.dll", ": error 126: "},
    };
    for (const auto& failure : failures) {
        const std::string line = "can not load dll " + folder + failure.library + failure.reason;
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        // With no newline before the match, rfind gives npos and adding one wraps to 0, the start
        // of the text; ERROR must appear on that same line before the message.
        const size_t lineStart = log.rfind('\n', at) + 1;
        EXPECT_NE(log.substr(lineStart, at - lineStart).find("ERROR"), std::string::npos) << log.substr(lineStart);
    }
    // The no-flush library adds no port; only its missing entry point is logged.
    EXPECT_NE(log.find("missing entry point clFlushPort"), std::string::npos) << log;
}

TEST(Discovery, DirectoryFromTheRegistryWithEitherFinalSeparatorOrExpanded)
{
    ScopedCameraLinkPath registry;
    ASSERT_TRUE(registry.valid());
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, "manufacturer=Reg\n");
    // make_preferred turns each '/' into '\', giving the backslash form expected in the logged
    // path.
    const std::string folder = std::filesystem::path(dir.path()).make_preferred().string();
    platform::setEnvironmentVariable("QUELT_TEST_CAMERALINK", folder);
    // The library's path as logged: one separator before its name, whichever it is.
    const struct {
        DWORD type;
        std::string value;
        std::string loaded;
        bool several;
    } cases[] = {
        {REG_SZ, folder, folder + "\\", false},
        {REG_SZ, folder + "\\", folder + "\\", false},
        {REG_SZ, folder + "/", folder + "/", false},
        {REG_EXPAND_SZ, "%QUELT_TEST_CAMERALINK%", folder + "\\", false},
        {REG_EXPAND_SZ, "%QUELT_TEST_CAMERALINK%/", folder + "/", false},
        {REG_MULTI_SZ, folder + std::string(1, '\0'), folder + "\\", false},
        {REG_MULTI_SZ, folder + std::string(1, '\0') + "C:\\elsewhere" + std::string(1, '\0'), folder + "\\", true},
    };
    // Each value must load the same library: a missing final separator gains a backslash, an
    // existing '\' or '/' is kept, and only the two-string case logs that the first was taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        registry.set(c.type, c.value);
        const size_t logged = logText().size();
        // Constructed without a folder, the container takes it from CLSERIALPATH.
        ClSerialContainer container;
        EXPECT_EQ(portNames(container), std::vector<std::string>{"Reg#SimPort0#Port0"});
        const std::string log = logText().substr(logged);
        EXPECT_NE(log.find("load dll " + c.loaded + quelt_test::kSimLibrary + "\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("CLSERIALPATH holds several strings, the first is taken: " + folder) != std::string::npos,
                  c.several)
            << log;
    }
    // An empty value names no folder, so no port is found.
    registry.set(REG_SZ, "");
    ClSerialContainer none;
    EXPECT_EQ(none.ports.count, 0);
    platform::setEnvironmentVariable("QUELT_TEST_CAMERALINK", "");
}

TEST(Echo, CameraBytesReachTheConsoleStreamUntranslated)
{
    SimDir dir;
    EchoingPort::install(dir);
    EchoingPort open(dir);
    // A text-mode file, as standard error is: it would turn each LF into CR LF.
    const std::string echoPath = dir.file("echo.txt");
    std::FILE* echo = std::fopen(echoPath.c_str(), "w");
    ASSERT_NE(echo, nullptr);
    // Kept so it can be put back before the file is closed.
    std::FILE* const former = appLog.getConsoleStream();
    appLog.setConsoleStream(echo);
    open.port->writeLineCrLf("ab");
    open.port->readLine();
    appLog.setConsoleStream(former);
    platform::setDebugConsoleOpener(nullptr);
    std::fclose(echo);
    // Text-mode translation would have turned the camera's "k\r\n" into "k\r\r\n"; the expected
    // bytes show it passed as sent.
    EXPECT_EQ(SimDir::readFile(echoPath), "abserialWrite Zweiter Versuch \r\nk\r\n");
}
