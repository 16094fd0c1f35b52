// The Win32 dialogs: real message boxes owned by the main window, the common dialog's
// filter form, the Windows console as the "Debug Console", and the service console
// opened by "Console".
#include "Win32Dialogs.h"
#include "Win32WindowFixture.h"

#include "Logging.h"

#include <commdlg.h>
#include <io.h>

#include <cstdio>

#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Win32DialogsTest, FiltersExtensionsAndFoldersAreWrittenTheCommonDialogsWay)
{
    EXPECT_EQ(Win32Dialogs::toolkitFilter("bin-files|*.bin"), std::string("bin-files\0*.bin\0\0", 17));
    EXPECT_EQ(Win32Dialogs::toolkitFilter(".TXT-file|*.txt|all|*.*"), std::string(".TXT-file\0*.txt\0all\0*.*\0\0", 25));
    EXPECT_EQ(Win32Dialogs::toolkitExtension("*.bin"), "bin");
    EXPECT_EQ(Win32Dialogs::toolkitExtension("txt"), "txt");
    const struct {
        const char* file;
        const char* folder;
    } folders[] = {
        {"C:\\images\\camera.bin", "C:\\images"}, {"C:\\camera.bin", "C:\\"},      {"camera.bin", ""},
        {"\\\\server\\share\\a.bin", "\\\\server\\share"}, {"Z:/work/a.bin", "Z:/work"}, {"", ""},
    };
    for (const auto& row : folders)
        EXPECT_EQ(Win32Dialogs::folderOf(row.file), row.folder) << row.file;
}

// What a message box showed, read while it is open, and then closed with OK.
struct SeenBox {
    bool found = false;
    HWND owner = nullptr;
    bool ownerEnabled = true;
    std::string title;
    std::string text;
    bool hasIcon = false;
};
SeenBox seen;

BOOL CALLBACK readMessageBox(HWND candidate, LPARAM)
{
    char className[16] = {};
    GetClassNameA(candidate, className, sizeof className);
    if (std::string(className) != "#32770")
        return TRUE;
    seen.found = true;
    seen.owner = GetWindow(candidate, GW_OWNER);
    seen.ownerEnabled = IsWindowEnabled(seen.owner) != FALSE;
    seen.title = windowText(candidate).c_str();
    char text[256] = {};
    GetDlgItemTextA(candidate, 0xFFFF, text, sizeof text);
    seen.text = text;
    for (HWND child = GetWindow(candidate, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            seen.hasIcon = true;
    PostMessageA(candidate, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK closeMessageBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), &readMessageBox, 0);
    if (seen.found)
        KillTimer(nullptr, timer);
}

TEST_F(Win32WindowTest, CheckShowsARealModalErrorBoxOwnedByTheWindow)
{
    // The window's own dialogs: no stand-in for the operator.
    window = std::make_unique<Win32MainWindow>();
    seen = SeenBox();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &closeMessageBox);
    // Before the start-up timer there is no grabber to check.
    click("ButtonCheck");
    KillTimer(nullptr, timer);
    ASSERT_TRUE(seen.found) << "no message box";
    EXPECT_EQ(seen.owner, window->handle());
    EXPECT_FALSE(seen.ownerEnabled) << "modal: the window takes no input meanwhile";
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.text, "no grabber available");
    EXPECT_TRUE(seen.hasIcon);
    EXPECT_TRUE(IsWindowEnabled(window->handle()));
}

// The file dialog as the operator meets it: its folder and filter are read, a file
// name is typed and "Open" pressed.
struct FileDialogLook {
    bool found = false;
    std::string folder;
    std::string filter;
    std::string typed;
};
FileDialogLook fileDialog;

BOOL CALLBACK chooseInFileDialog(HWND candidate, LPARAM)
{
    char className[16] = {};
    GetClassNameA(candidate, className, sizeof className);
    if (std::string(className) != "#32770" || !IsWindowVisible(candidate))
        return TRUE;
    fileDialog.found = true;
    char text[MAX_PATH] = {};
    SendMessageA(candidate, CDM_GETFOLDERPATH, sizeof text, reinterpret_cast<LPARAM>(text));
    fileDialog.folder = text;
    // The file type list (cmb1) shows the filter's description.
    fileDialog.filter = windowText(GetDlgItem(candidate, 0x470)).c_str();
    SendMessageA(candidate, CDM_SETCONTROLTEXT, 0x47C, reinterpret_cast<LPARAM>(fileDialog.typed.c_str()));
    PostMessageA(candidate, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK operateFileDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), &chooseInFileDialog, 0);
    if (fileDialog.found)
        KillTimer(nullptr, timer);
}

TEST_F(Win32WindowTest, FileButtonStartsInTheCurrentFilesFolderAndAddsTheDefaultExtension)
{
    window = std::make_unique<Win32MainWindow>();
    char folder[MAX_PATH] = {};
    GetFullPathNameA(sim.path().c_str(), sizeof folder, folder, nullptr);
    CreateDirectoryA((std::string(folder) + "\\images").c_str(), nullptr);
    type("Edit1", std::string(folder) + "\\images\\old.bin");
    // Typed without its extension, the existing image is found with the default one.
    sim.writeFile("images/chosen.bin", "image");
    char workingBefore[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof workingBefore, workingBefore);
    fileDialog = FileDialogLook();
    fileDialog.typed = "chosen";
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &operateFileDialog);
    click("Button1");
    KillTimer(nullptr, timer);
    char workingAfter[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof workingAfter, workingAfter);

    ASSERT_TRUE(fileDialog.found) << "no file dialog";
    EXPECT_EQ(lstrcmpiA(fileDialog.folder.c_str(), (std::string(folder) + "\\images").c_str()), 0)
        << fileDialog.folder;
    EXPECT_EQ(fileDialog.filter, "bin-files");
    EXPECT_EQ(lstrcmpiA(text("Edit1").c_str(), (std::string(folder) + "\\images\\chosen.bin").c_str()), 0)
        << text("Edit1");
    EXPECT_STREQ(workingAfter, workingBefore) << "the settings and the log stay where they are";
}

// Everything the console's screen buffer shows, row after row.
std::string consoleScreen()
{
    const HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
        return "";
    std::string text(static_cast<size_t>(info.dwSize.X) * static_cast<size_t>(info.dwSize.Y), ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(screen, &text[0], static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
    CloseHandle(screen);
    text.resize(read);
    return text;
}

TEST_F(Win32WindowTest, ConsoleSettingOpensTheWindowsConsoleWhereStandardOutputShows)
{
    writeSettings("[Debug]\nConsole=TrUe\n");
    // The window program starts without a console; the test's output is kept aside.
    std::fflush(stdout);
    const int testOutput = _dup(_fileno(stdout));
    FreeConsole();
    openWindow();
    std::printf("seen on the Debug Console\n");
    std::fflush(stdout);
    char title[64] = {};
    GetConsoleTitleA(title, sizeof title);
    const bool consoleWindow = GetConsoleWindow() != nullptr;
    const std::string screen = consoleScreen();
    std::fflush(stdout);
    _dup2(testOutput, _fileno(stdout));
    _close(testOutput);

    EXPECT_STREQ(title, "Debug Console");
    EXPECT_TRUE(consoleWindow);
    EXPECT_NE(screen.find("seen on the Debug Console"), std::string::npos) << screen;
    EXPECT_TRUE(platform::debugConsoleOpen());
}

TEST_F(Win32WindowTest, ConsoleButtonShowsTheServiceConsoleWhoseButtonsTalkToTheCamera)
{
    writeSettings(serviceSettings);
    installCamera("model=ZT64000-CL\nreg.B030=FFFFFFFF\nreg.B08C=5\nreg.B070=3E8\n");
    startWindow();
    size_t drainedAfterSend = 1;
    std::string memo;
    dialogs.operateConsole = [&](TFormConsole& logic) {
        console = std::make_unique<Win32ConsoleWindow>(logic, dialogs, window->handle());
        console->show();
        ClSerialPort& port = logic.serialPort;
        click(console->control("Button1"));
        // Timer1 reads the reply away within its 100 ms.
        if (pumpUntil([&] { return port.getNumBytesAvail() == 0; }, 5s))
            drainedAfterSend = 0;
        click(console->control("Button4"));
        memo = windowText(console->control("Memo1")).c_str();
        console.reset();
    };
    click("Button3");
    EXPECT_EQ(dialogs.consolesShown, 1);
    EXPECT_EQ(drainedAfterSend, 0u);
    EXPECT_EQ(memo, "Modelname ZT64000-CL\r\nFramerate -1\r\nFramerate_min 5\r\nFramerate_max 1000");
    EXPECT_EQ(window->statusColour(), RGB(255, 255, 0));
    EXPECT_NE(sim.written(0, simulatorLibrary).find("rVB030\r\n"), std::string::npos);
}

// What the operator sees while the console is shown modally; then the close box.
struct ModalLook {
    HWND owner = nullptr;
    HWND console = nullptr;
    bool looked = false;
    bool ownerEnabled = true;
    bool consoleVisible = false;
};
ModalLook modal;

void CALLBACK lookAndClose(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    modal.looked = true;
    modal.ownerEnabled = IsWindowEnabled(modal.owner) != FALSE;
    modal.consoleVisible = IsWindowVisible(modal.console) != FALSE;
    PostMessageA(modal.console, WM_CLOSE, 0, 0);
}

TEST_F(Win32WindowTest, ModalConsoleDisablesItsOwnerUntilClosed)
{
    ASSERT_NO_FATAL_FAILURE(openConsoleWindow());
    modal = ModalLook();
    modal.owner = window->handle();
    modal.console = console->handle();
    SetTimer(nullptr, 0, 50, &lookAndClose);
    console->showModal();
    ASSERT_TRUE(modal.looked);
    EXPECT_FALSE(modal.ownerEnabled) << "the main window takes no input while the console is shown";
    EXPECT_TRUE(modal.consoleVisible);
    EXPECT_TRUE(console->closed());
    EXPECT_TRUE(IsWindowEnabled(window->handle())) << "the owner takes input again";
}

} // namespace
