// LorvexQueltFirmwareUpgrade.exe itself: its resources, its window shown by its own
// message loop, and closing through the system menu (Alt+F4's way) saving the settings.
#include "Win32WindowFixture.h"

#include <string>

namespace {

// The program as this process starts it, with the separators Windows writes.
std::string programPath()
{
    std::string path = QUELT_PROGRAM_PATH;
    for (char& character : path)
        if (character == '/')
            character = '\\';
    return path;
}

struct ProcessWindow {
    DWORD process;
    HWND found;
};

BOOL CALLBACK findMainWindow(HWND candidate, LPARAM search)
{
    auto* wanted = reinterpret_cast<ProcessWindow*>(search);
    DWORD owner = 0;
    GetWindowThreadProcessId(candidate, &owner);
    char className[16] = {};
    GetClassNameA(candidate, className, sizeof className);
    if (owner != wanted->process || std::string(className) != "TForm1")
        return TRUE;
    wanted->found = candidate;
    return FALSE;
}

TEST(Win32ProgramTest, ManifestForVisualStylesAndVersionAreEmbedded)
{
    const HMODULE program = LoadLibraryExA(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << programPath();
    const HRSRC manifest = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(program, manifest))),
                           SizeofResource(program, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16)), nullptr) << "version";
    FreeLibrary(program);
}

TEST_F(Win32WindowTest, ProgramShowsItsWindowAndSavesTheSettingsWhenClosed)
{
    writeSettings("[Recent]\nLastFileOpen=C:\\images\\camera.bin\n");
    char folder[MAX_PATH] = {};
    GetFullPathNameA(sim.path().c_str(), sizeof folder, folder, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + programPath() + "\"";
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process))
        << command;
    WaitForInputIdle(process.hProcess, 20000);
    ProcessWindow shown = {process.dwProcessId, nullptr};
    EnumWindows(&findMainWindow, reinterpret_cast<LPARAM>(&shown));
    ASSERT_NE(shown.found, nullptr);
    EXPECT_TRUE(IsWindowVisible(shown.found));
    EXPECT_STREQ(windowText(shown.found).c_str(), "Lorvex Quelt Firmware Upgrade 1.1.0");
    const int edit1 = firstControlId + static_cast<int>(mainFormLayout.find("Edit1") - mainFormLayout.begin());
    // Another process's field answers with its text only when asked with WM_GETTEXT.
    char file[MAX_PATH] = {};
    SendMessageA(GetDlgItem(shown.found, edit1), WM_GETTEXT, sizeof file, reinterpret_cast<LPARAM>(file));
    EXPECT_STREQ(file, "C:\\images\\camera.bin");

    PostMessageA(shown.found, WM_SYSCOMMAND, SC_CLOSE, 0);
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_TRUE(ended) << "the program did not end when its window closed";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(savedSettings(), "[Recent] LastFileOpen=C:\\images\\camera.bin LastPort=");
}

} // namespace
