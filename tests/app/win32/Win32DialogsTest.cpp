// The Win32 dialogs: real message boxes owned by the main window, the common dialog's
// filter form, the Windows console as the "Debug Console", and the service console
// opened by "Console".
#include "Win32Dialogs.h"
#include "Win32WindowFixture.h"

#include "Logging.h"

#include <commdlg.h>
#include <io.h>

#include <cstdio>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Win32DialogsTest, FiltersExtensionsAndFoldersAreWrittenTheCommonDialogsWay)
{
    // Each "description|pattern" pair becomes NUL-separated with a double NUL at the end. The
    // explicit lengths are needed because a plain char* constructor would stop at the first NUL:
    // "bin-files" 9 + 1 + "*.bin" 5 + 2 = 17.
    EXPECT_EQ(Win32Dialogs::toolkitFilter("bin-files|*.bin"), std::string("bin-files\0*.bin\0\0", 17));
    EXPECT_EQ(Win32Dialogs::toolkitFilter(".TXT-file|*.txt|all|*.*"),
              std::string(".TXT-file\0*.txt\0all\0*.*\0\0", 25));
    // A leading "*." is dropped; a bare extension passes through unchanged.
    EXPECT_EQ(Win32Dialogs::toolkitExtension("*.bin"), "bin");
    EXPECT_EQ(Win32Dialogs::toolkitExtension("txt"), "txt");
    const struct {
        const char* file;
        const char* folder;
    } folders[] = {
        {"C:\\images\\camera.bin", "C:\\images"},          {"C:\\camera.bin", "C:\\"},   {"camera.bin", ""},
        {"\\\\server\\share\\a.bin", "\\\\server\\share"}, {"Z:/work/a.bin", "Z:/work"}, {"", ""},
    };
    for (const auto& row : folders)
        EXPECT_EQ(Win32Dialogs::folderOf(row.file), row.folder) << row.file;
}

// Stands in for the operator at the next dialog of this thread (a message box or a
// file dialog): once it is up, acts on it, which ends it. It runs on a timer, which
// the dialog's own message loop delivers.
class DialogOperator {
public:
    // Registers this as the one current operator and starts a thread timer (no window) every 50
    // ms. The tick is dispatched by whichever message loop runs on the thread, including the modal
    // loop of the dialog under test. A second operator alive at once would replace the first in
    // current.
    explicit DialogOperator(std::function<void(HWND dialog)> act) : act(std::move(act))
    {
        current = this;
        timer = SetTimer(nullptr, 0, 50, &DialogOperator::tick);
    }
    // Killing the timer and clearing current keeps a late tick from reaching a destroyed operator.
    ~DialogOperator()
    {
        KillTimer(nullptr, timer);
        current = nullptr;
    }
    DialogOperator(const DialogOperator&) = delete;
    DialogOperator& operator=(const DialogOperator&) = delete;

    bool acted() const { return done; }

private:
    // EnumThreadWindows callback. "#32770" is the dialog class used by message boxes and the
    // common file dialogs. Returning FALSE stops at the first visible one and stores it through
    // found.
    static BOOL CALLBACK find(HWND candidate, LPARAM found)
    {
        char className[16] = {};
        GetClassNameA(candidate, className, sizeof className);
        if (std::string(className) != "#32770" || !IsWindowVisible(candidate))
            return TRUE;
        *reinterpret_cast<HWND*>(found) = candidate;
        return FALSE;
    }
    // Runs every 50 ms until a visible dialog of this thread is found, then acts once.
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
    {
        HWND dialog = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &DialogOperator::find, reinterpret_cast<LPARAM>(&dialog));
        if (!current || current->done || !dialog)
            return;
        // done is set before act runs, so a tick delivered during act does not act again.
        current->done = true;
        current->act(dialog);
    }

    static DialogOperator* current;
    std::function<void(HWND)> act;
    UINT_PTR timer = 0;
    bool done = false;
};
DialogOperator* DialogOperator::current = nullptr;

TEST_F(Win32WindowTest, CheckShowsARealModalErrorBoxOwnedByTheWindow)
{
    // The window's own dialogs: no stand-in for the operator.
    window = std::make_unique<Win32MainWindow>();
    HWND owner = nullptr;
    bool ownerEnabled = true;
    std::string title, text;
    bool hasIcon = false;
    // Everything is read while the box is still up; posting IDOK afterwards lets the box end once
    // its own loop takes the message.
    DialogOperator reader([&](HWND box) {
        owner = GetWindow(box, GW_OWNER);
        ownerEnabled = IsWindowEnabled(owner) != FALSE;
        title = windowText(box).c_str();
        char message[256] = {};
        GetDlgItemTextA(box, 0xFFFF, message, sizeof message);
        text = message;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                hasIcon = true;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    // Before the start-up timer there is no grabber to check.
    click("ButtonCheck");
    // click returns only after the modal box has closed, so acted() tells whether a box ever
    // appeared.
    ASSERT_TRUE(reader.acted()) << "no message box";
    EXPECT_EQ(owner, window->handle());
    // ownerEnabled was captured while the box was shown: a modal box disables its owner. The owner
    // must be enabled again once the box ends.
    EXPECT_FALSE(ownerEnabled) << "modal: the window takes no input meanwhile";
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "no grabber available");
    EXPECT_TRUE(hasIcon);
    EXPECT_TRUE(IsWindowEnabled(window->handle()));
}

// Windows sizes a box to its text: a short text under the program's name cut the title.
TEST(Win32DialogsTest, AnErrorBoxIsWideEnoughForItsWholeTitleWithItsButtonCentred)
{
    // No owner window, and an empty callback for showing the state.
    Win32Dialogs dialogs(nullptr, [] {});
    int titleWidth = 0;
    int boxWidth = 0;
    int captionButtonWidth = 0;
    int buttonCentre = 0;
    int clientCentre = 0;
    DialogOperator reader([&](HWND box) {
        NONCLIENTMETRICSA metrics = {};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        captionButtonWidth = metrics.iCaptionWidth;
        const HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
        const HDC context = GetDC(box);
        const HGDIOBJ former = SelectObject(context, font);
        SIZE extent = {};
        // Measures the title in the system caption font; 26 is the length of that string.
        GetTextExtentPoint32A(context, "LorvexQueltFirmwareUpgrade", 26, &extent);
        SelectObject(context, former);
        ReleaseDC(box, context);
        DeleteObject(font);
        titleWidth = extent.cx;
        RECT outer = {};
        GetWindowRect(box, &outer);
        boxWidth = outer.right - outer.left;
        RECT client = {};
        GetClientRect(box, &client);
        clientCentre = client.right / 2;
        RECT button = {};
        GetWindowRect(GetDlgItem(box, IDOK), &button);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&button), 2);
        buttonCentre = (button.left + button.right) / 2;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    dialogs.message("failed", "LorvexQueltFirmwareUpgrade", DialogIcon::Error);
    ASSERT_TRUE(reader.acted()) << "no message box";
    EXPECT_GT(titleWidth, 0);
    // The box must be at least as wide as the title plus two caption buttons' widths, so the title
    // is not cut.
    EXPECT_GE(boxWidth, titleWidth + 2 * captionButtonWidth);
    // Centred as Windows lays it out, give or take its own rounding, not left behind.
    EXPECT_NEAR(buttonCentre, clientCentre, clientCentre / 10);
}

TEST_F(Win32WindowTest, FileButtonStartsInTheCurrentFilesFolderAndAddsTheDefaultExtension)
{
    window = std::make_unique<Win32MainWindow>();
    char folder[MAX_PATH] = {};
    // Makes the simulated folder absolute, because the dialog reports absolute folders.
    GetFullPathNameA(sim.path().c_str(), sizeof folder, folder, nullptr);
    CreateDirectoryA((std::string(folder) + "\\images").c_str(), nullptr);
    // The typed current file sets both the start folder and the proposed name.
    type("Edit1", std::string(folder) + "\\images\\old.bin");
    // Typed without its extension, the existing image is found with the default one.
    sim.writeFile("images/chosen.bin", "image");
    char workingBefore[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof workingBefore, workingBefore);
    std::string startFolder, startName, filter;
    DialogOperator chooser([&](HWND dialog) {
        char text[MAX_PATH] = {};
        // CDM_GETFOLDERPATH and CDM_GETSPEC read the folder and the file name the dialog opened
        // with.
        SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof text, reinterpret_cast<LPARAM>(text));
        startFolder = text;
        SendMessageA(dialog, CDM_GETSPEC, sizeof text, reinterpret_cast<LPARAM>(text));
        startName = text;
        // The file type list (cmb1) shows the filter's description.
        filter = windowText(GetDlgItem(dialog, 0x470)).c_str();
        // Enters "chosen" with no extension. Confirming it must yield chosen.bin, which exists,
        // through the default extension.
        SendMessageA(dialog, CDM_SETCONTROLTEXT, 0x47C, reinterpret_cast<LPARAM>("chosen"));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    click("Button1");
    char workingAfter[MAX_PATH] = {};
    // Read after the dialog closed, to show choosing a file left the process's working directory
    // as it was.
    GetCurrentDirectoryA(sizeof workingAfter, workingAfter);

    ASSERT_TRUE(chooser.acted()) << "no file dialog";
    EXPECT_EQ(lstrcmpiA(startFolder.c_str(), (std::string(folder) + "\\images").c_str()), 0) << startFolder;
    EXPECT_EQ(startName, "old.bin") << "the current file is chosen";
    EXPECT_EQ(filter, "bin-files");
    EXPECT_EQ(lstrcmpiA(text("Edit1").c_str(), (std::string(folder) + "\\images\\chosen.bin").c_str()), 0)
        << text("Edit1");
    EXPECT_STREQ(workingAfter, workingBefore) << "the settings and the log stay where they are";
}

// Everything the console's screen buffer shows, row after row.
std::string consoleScreen()
{
    // Opens the console's own screen buffer through CONOUT$, whatever stdout currently points to.
    // Without a console it returns "".
    const HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
        return "";
    // Sized to the whole buffer, width × height. Rows are padded with spaces and not separated by
    // newlines, so a line appears as a substring.
    std::string text(static_cast<size_t>(info.dwSize.X) * static_cast<size_t>(info.dwSize.Y), ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(screen, &text[0], static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
    CloseHandle(screen);
    // Shrunk to the characters actually read.
    text.resize(read);
    return text;
}

TEST_F(Win32WindowTest, ConsoleSettingOpensTheWindowsConsoleWhereStandardOutputShows)
{
    // The mixed-case "TrUe" checks that the setting's value is read regardless of case.
    writeSettings("[Debug]\nConsole=TrUe\n");
    // The window program starts without a console; the test's output is kept aside.
    std::fflush(stdout);
    // Keeps a duplicate of the test's stdout so it can be put back. FreeConsole detaches the
    // test's console, so the window has to create its own.
    const int testOutput = _dup(_fileno(stdout));
    FreeConsole();
    openWindow();
    // Printed after the window opened, so it appears only if stdout now reaches the new console.
    std::printf("seen on the Debug Console\n");
    std::fflush(stdout);
    char title[64] = {};
    GetConsoleTitleA(title, sizeof title);
    const bool consoleWindow = GetConsoleWindow() != nullptr;
    const std::string screen = consoleScreen();
    std::fflush(stdout);
    // The console state is read before stdout is restored to the test's output.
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
    // Starts at 1 and turns 0 only if the port drains within the wait, so a timeout leaves the
    // expectation failing.
    size_t drainedAfterSend = 1;
    std::string memo;
    // Runs in place of the console's own modal loop. It builds and shows the console window and
    // drives its buttons, and resetting it destroys the window before control returns to the
    // Console click.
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
    // Button1 sends the combo's text "rVB030" with a CRLF on the first written stream.
    EXPECT_NE(sim.written(0).find("rVB030\r\n"), std::string::npos);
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

// One-shot: it kills its own timer, records the state while the modal loop runs, then posts
// WM_CLOSE, which ends showModal.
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
    // Set before showModal, which blocks; the modal loop dispatches the tick.
    SetTimer(nullptr, 0, 50, &lookAndClose);
    console->showModal();
    ASSERT_TRUE(modal.looked);
    EXPECT_FALSE(modal.ownerEnabled) << "the main window takes no input while the console is shown";
    EXPECT_TRUE(modal.consoleVisible);
    EXPECT_TRUE(console->closed());
    EXPECT_TRUE(IsWindowEnabled(window->handle())) << "the owner takes input again";
}

} // namespace

namespace {

// What reached the test window during a wait and after it.
struct Arrivals {
    int paints = 0;
    int ticks = 0;
    int keys = 0;
    int clicks = 0;
};

// The Arrivals pointer lives in GWLP_USERDATA. Until it is set, every message goes to
// DefWindowProcA uncounted.
LRESULT CALLBACK countingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* arrivals = reinterpret_cast<Arrivals*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (arrivals) {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint/EndPaint validate the region; without them WM_PAINT would keep coming.
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            ++arrivals->paints;
            return 0;
        }
        case WM_TIMER:
            ++arrivals->ticks;
            return 0;
        case WM_KEYDOWN:
            ++arrivals->keys;
            return 0;
        case WM_LBUTTONDOWN:
            ++arrivals->clicks;
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The work the wake-up test starts once its wait runs.
std::function<void()> startWork;

// One-shot: kills timer 2 before starting the work, so the work starts only once.
void CALLBACK startWorkOnTick(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);
    if (startWork)
        startWork();
}

TEST(Win32DialogsTest, AWaitPaintsAndRunsTimersLeavesInputForAfterAndEndsOnItsWorksWakeUp)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = countingProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QueltWaitTestWindow";
    RegisterClassA(&windowClass);
    const HWND window = CreateWindowExA(0, windowClass.lpszClassName, "wait", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    Arrivals arrivals;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&arrivals));
    // Paints the new window once, then clears the counts so only paints during the wait are
    // counted.
    UpdateWindow(window);
    arrivals = Arrivals();
    int stateShown = 0;
    Win32Dialogs dialogs(window, [&] { ++stateShown; });

    // Before waiting, the test queues a repaint, a key, a click and a 10 ms timer. The wait must
    // handle the paint and the timer but leave the input queued.
    InvalidateRect(window, nullptr, TRUE);
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
    PostMessageA(window, WM_LBUTTONDOWN, 0, 0);
    SetTimer(window, 1, 10, nullptr);
    // No wake-up condition, so it runs until its 200 ms bound.
    dialogs.waitPainting(200, nullptr);
    KillTimer(window, 1);

    EXPECT_EQ(stateShown, 1) << "the window's state is shown before it waits";
    EXPECT_GT(arrivals.paints, 0);
    EXPECT_GT(arrivals.ticks, 0);
    EXPECT_EQ(arrivals.keys, 0);
    EXPECT_EQ(arrivals.clicks, 0);
    // The input was kept for after the wait.
    MSG message;
    // Draining the queue afterwards delivers the kept key and click exactly once each.
    while (PeekMessageA(&message, window, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    EXPECT_EQ(arrivals.keys, 1);
    EXPECT_EQ(arrivals.clicks, 1);

    // Work started once the wait runs ends it through the wake-up, long before its bound.
    std::atomic<bool> done{false};
    std::thread worker;
    // A worker thread sets done and then wakes the wait from outside the UI thread.
    startWork = [&] {
        worker = std::thread([&] {
            done = true;
            dialogs.wakeWaiting();
        });
    };
    // The 10 ms timer fires inside the following wait, so the work starts only once waiting is
    // under way.
    SetTimer(window, 2, 10, startWorkOnTick);
    const DWORD start = GetTickCount();
    dialogs.waitPainting(60000, [&] { return done.load(); });
    const DWORD waited = GetTickCount() - start;
    if (worker.joinable())
        worker.join();
    startWork = nullptr;
    EXPECT_TRUE(done);
    // Far under the 60 s bound, so the wait ended on the wake-up and not on its timeout.
    EXPECT_LT(waited, 30000u);
    DestroyWindow(window);
}

} // namespace

namespace {

TEST_F(Win32WindowTest, EscapeClosesTheServiceConsoleWhereverTheFocusIs)
{
    openConsoleWindow();
    for (const char* focused : {"ComboBox1", "Button1", "Memo1"}) {
        SCOPED_TRACE(focused);
        // The first pass uses the console opened above; later passes rebuild it, because each pass
        // destroys it.
        if (!console)
            console = std::make_unique<Win32ConsoleWindow>(*consoleLogic, dialogs, window->handle());
        console->show();
        SetForegroundWindow(console->handle());
        const HWND control = console->control(focused);
        // A drop-down list with a field takes the focus in that field.
        SetFocus(control);
        ASSERT_TRUE(GetFocus() == control || IsChild(control, GetFocus()));
        // Posted to whatever holds the focus, which may be the combo's inner field. lParam is a
        // repeat count of 1, and the key-up also sets the previous-state and transition bits.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageA(GetFocus(), WM_KEYUP, VK_ESCAPE, 0xC0000001);
        // Runs until the console closes or the queue is empty, so the loop ends even if Escape did
        // nothing and the expectation reports it.
        runMessageLoop(console->handle(), [this] {
            MSG waiting;
            return console->closed() || !PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE);
        });
        EXPECT_TRUE(console->closed());
        console.reset();
    }
}

} // namespace
