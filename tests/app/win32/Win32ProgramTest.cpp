// LorvexQueltFirmwareUpgrade.exe itself: its resources, its window shown by its own
// message loop, and closing through the system menu (Alt+F4's way) saving the settings.
#include "Win32WindowFixture.h"

#include <string>

namespace {

// The program as this process starts it, with the separators Windows writes.
std::string programPath()
{
    // QUELT_PROGRAM_PATH is copied and every '/' is changed in place to '\', so "a/b/c.exe"
    // becomes "a\b\c.exe" before it reaches LoadLibraryExA and CreateProcessA.
    std::string path = QUELT_PROGRAM_PATH;
    for (char& character : path)
        if (character == '/')
            character = '\\';
    return path;
}

// In/out record for findMainWindow: process is the id being searched for, and found stays null
// until a matching window is seen.
struct ProcessWindow {
    DWORD process;
    HWND found;
};

// EnumWindows calls this for each top-level window. TRUE lets the enumeration go on; FALSE stops
// it once the match is stored, so the first matching window wins.
BOOL CALLBACK findMainWindow(HWND candidate, LPARAM search)
{
    auto* wanted = reinterpret_cast<ProcessWindow*>(search);
    DWORD owner = 0;
    GetWindowThreadProcessId(candidate, &owner);
    // GetClassNameA truncates to this buffer, so a class name of 16 or more characters is cut to
    // 15 and cannot equal "TForm1", which fits.
    char className[16] = {};
    GetClassNameA(candidate, className, sizeof className);
    // A window counts only if both the owning process and the class name match; every other window
    // is skipped.
    if (owner != wanted->process || std::string(className) != "TForm1")
        return TRUE;
    wanted->found = candidate;
    return FALSE;
}

TEST(Win32ProgramTest, ManifestForVisualStylesAndVersionAreEmbedded)
{
    // As a data file the executable is mapped only to read its resources, and none of its code
    // runs.
    const HMODULE program = LoadLibraryExA(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << programPath();
    // Type 24 is RT_MANIFEST and id 1 is the manifest an executable's process uses. Type 16,
    // checked below, is RT_VERSION.
    const HRSRC manifest = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest, nullptr);
    // Resource data has no terminating zero, so the string takes its length from SizeofResource.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(program, manifest))),
                           SizeofResource(program, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16)), nullptr) << "version";
    FreeLibrary(program);
}

TEST_F(Win32WindowTest, ProgramShowsItsWindowAndSavesTheSettingsWhenClosed)
{
    // These seeded settings must appear in Edit1 at start and be written back when the window
    // closes.
    writeSettings("[Recent]\nLastFileOpen=C:\\images\\camera.bin\n");
    char folder[MAX_PATH] = {};
    // The absolute form of the simulator folder becomes the child's current directory, which is
    // the folder where writeSettings put the file.
    GetFullPathNameA(sim.path().c_str(), sizeof folder, folder, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The quotes keep spaces in the path from splitting the command line. CreateProcessA may write
    // into the command buffer, so it gets the string's own writable storage.
    std::string command = "\"" + programPath() + "\"";
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process))
        << command;
    // This returns once the child's message loop is waiting for input, so its window exists. It
    // gives up after 20 s.
    WaitForInputIdle(process.hProcess, 20000);
    ProcessWindow shown = {process.dwProcessId, nullptr};
    EnumWindows(&findMainWindow, reinterpret_cast<LPARAM>(&shown));
    ASSERT_NE(shown.found, nullptr);
    EXPECT_TRUE(IsWindowVisible(shown.found));
    EXPECT_STREQ(windowText(shown.found).c_str(), "Lorvex Quelt Firmware Upgrade 1.1.0");
    // A control's id is firstControlId plus its index in mainFormLayout, so the third entry has
    // the id firstControlId + 2.
    const int edit1 = firstControlId + static_cast<int>(mainFormLayout.find("Edit1") - mainFormLayout.begin());
    // Another process's field answers with its text only when asked with WM_GETTEXT.
    char file[MAX_PATH] = {};
    SendMessageA(GetDlgItem(shown.found, edit1), WM_GETTEXT, sizeof file, reinterpret_cast<LPARAM>(file));
    EXPECT_STREQ(file, "C:\\images\\camera.bin");

    // Posting avoids blocking on the other process. SC_CLOSE takes the same default path as
    // Alt+F4.
    PostMessageA(shown.found, WM_SYSCOMMAND, SC_CLOSE, 0);
    // A hung program is killed so it does not outlive the test; ended then stays false.
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    // Preset to nonzero so that a failed GetExitCodeProcess cannot pass as a clean exit.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The handles are closed before any assertion can leave the test early.
    ASSERT_TRUE(ended) << "the program did not end when its window closed";
    EXPECT_EQ(exitCode, 0u);
    // The file must keep the seeded LastFileOpen, plus a LastPort key with an empty value, in the
    // flattened form savedSettings returns.
    EXPECT_EQ(savedSettings(), "[Recent] LastFileOpen=C:\\images\\camera.bin LastPort=");
}

// The DPI new processes of this wine prefix (or Windows session) take, as
// "Control Panel\Desktop" LogPixels; 0 when the value is not set.
DWORD logPixels()
{
    // The value is 0 on any failure, including an absent value or one that is not a REG_DWORD,
    // which RRF_RT_REG_DWORD rejects.
    DWORD dpi = 0;
    DWORD size = sizeof dpi;
    if (RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels", RRF_RT_REG_DWORD, nullptr, &dpi,
                     &size) != ERROR_SUCCESS)
        return 0;
    return dpi;
}

// Sets that DPI; 0 removes the value.
void setLogPixels(DWORD dpi)
{
    HKEY key = nullptr;
    // This opens the key, or creates it if missing. If it fails, the ASSERT returns from this void
    // function before anything is written.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // 0 deletes the value, which restores the "not set" state that logPixels reports as 0.
    if (dpi)
        RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    else
        RegDeleteValueA(key, "LogPixels");
    RegCloseKey(key);
}

TEST_F(Win32WindowTest, ProgramLaysItsWindowOutAtTheSystemsDpi)
{
    char folder[MAX_PATH] = {};
    GetFullPathNameA(sim.path().c_str(), sizeof folder, folder, nullptr);
    // This is kept so each launch can put the prefix back as it was, including an absent value.
    const DWORD original = logPixels();
    // These are the 100%, 150% and 200% scalings.
    for (const DWORD dpi : {DWORD{96}, DWORD{144}, DWORD{192}}) {
        SCOPED_TRACE(dpi);
        setLogPixels(dpi);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::string command = "\"" + programPath() + "\"";
        const bool started =
            CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process);
        if (started)
            WaitForInputIdle(process.hProcess, 20000);
        // Read as the program started; later programs of the prefix take the setting they had.
        setLogPixels(original);
        // The assert comes after the restore, so a failed start still leaves the prefix's DPI
        // unchanged.
        ASSERT_TRUE(started) << command;
        ProcessWindow shown = {process.dwProcessId, nullptr};
        EnumWindows(&findMainWindow, reinterpret_cast<LPARAM>(&shown));
        if (shown.found) {
            // Lengths of the 96-dpi table at this DPI, rounded to the nearest pixel.
            const auto atDpi = [dpi](int designed) { return (designed * static_cast<int>(dpi) + 48) / 96; };
            RECT client;
            GetClientRect(shown.found, &client);
            // The +48 is half of 96, so atDpi rounds to the nearest pixel. At 144 dpi, 25 gives
            // (3600 + 48) / 96 = 38, which is 37.5 rounded up.
            EXPECT_EQ(client.right, atDpi(mainFormLayout.width));
            EXPECT_EQ(client.bottom, atDpi(mainFormLayout.height));
            for (const char* name : {"Button2", "ButtonCheck", "Edit1", "Shape1"}) {
                const ControlLayout& layout = *mainFormLayout.find(name);
                const int id = firstControlId + static_cast<int>(&layout - mainFormLayout.begin());
                RECT place;
                GetWindowRect(GetDlgItem(shown.found, id), &place);
                // With a null source, screen coordinates become client coordinates of the main
                // window. The RECT is treated as two POINTs.
                MapWindowPoints(nullptr, shown.found, reinterpret_cast<POINT*>(&place), 2);
                EXPECT_EQ(place.left, atDpi(layout.left)) << name;
                EXPECT_EQ(place.top, atDpi(layout.top)) << name;
                // Width and height are each scaled from the table rather than derived from scaled
                // edges, because rounding left and right separately can differ by a pixel.
                EXPECT_EQ(place.right - place.left, atDpi(layout.width)) << name;
                EXPECT_EQ(place.bottom - place.top, atDpi(layout.height)) << name;
            }
            // Only a window that was found is closed. Otherwise the wait below runs out and the
            // process is terminated.
            PostMessageA(shown.found, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
        if (!ended)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // This is checked only after termination and handle cleanup, so a missing window leaves no
        // process behind.
        ASSERT_NE(shown.found, nullptr);
        EXPECT_TRUE(ended);
    }
}

} // namespace
