// The Win32 main window driven by its controls' own messages: "Check", "Update" and
// closing, against the camera simulator.
#include "Win32WindowFixture.h"

#include <commctrl.h>

#include <nlohmann/json.hpp>

#include <vector>

namespace {

using namespace std::chrono_literals;

// Check either fills the camera field from the camera's answer without any box, or, with a silent
// camera, leaves the field empty and shows exactly one error box.
TEST_F(Win32WindowTest, CheckClickShowsTheIdentityOrOneErrorBox)
{
    const struct {
        const char* camera;
        const char* identity; // Edit2 afterwards
        const char* message;  // the one error box, or none
    } cases[] = {
        {"model=ZT64000-CL\nserial=SN004711\nfirmware=2.4.1\n", "ZT64000-CL SN SN004711 Firmware 2.4.1", nullptr},
        {"camera=silent\n", "", "no camera found"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.camera);
        // A directory of its own per camera: a loaded library's file cannot be replaced.
        quelt_test::SimDir directory;
        directory.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "[port0]\n" + row.camera);
        // The path has to be set before startWindow, whose start-up timer discovers the ports.
        setCameraLinkPath(directory.path());
        startWindow();
        // Drops anything the start-up showed, so that the count belongs to the click alone.
        dialogs.shown.clear();
        click("ButtonCheck");
        EXPECT_EQ(text("Edit2"), row.identity);
        if (row.message) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, row.message);
            EXPECT_EQ(dialogs.shown[0].title, "Error");
            EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
        }
        window.reset();
    }
}

// Update from typed text through to a green done, with progress at 100 and the image on the camera
// byte-exact.
TEST_F(Win32WindowTest, UpdateClickRunsToGreenAndDoneWithTheImageByteExact)
{
    installCamera(std::string("model=") + servedModel + "\nserial=SN1\nfirmware=2.4.1\n");
    const std::string image = writeImage();
    startWindow();
    type("Edit1", image);
    click("Button2");
    EXPECT_NE(window->form().firmwareUpdate(), nullptr) << "the job runs";
    // Timer1 polls the job and ends it, as Windows delivers its ticks.
    ASSERT_TRUE(pumpUntil([this] { return !dialogs.shown.empty(); }, 60s)) << "no result";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "done");
    EXPECT_EQ(dialogs.shown[0].title, "Info");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Information);
    EXPECT_EQ(window->statusColour(), RGB(0, 255, 0));
    EXPECT_EQ(text("Label1"), "done");
    EXPECT_EQ(text("Label4"), "100.0%");
    EXPECT_EQ(SendMessageA(control("ProgressBar1"), PBM_GETPOS, 0, 0), 100);
    // Only the start of the field is fixed: the field goes on after the firmware and its trailing
    // space.
    EXPECT_EQ(text("Edit2").rfind(std::string(servedModel) + " SN SN1 Firmware 2.4.1 ", 0), 0u) << text("Edit2");
    ASSERT_TRUE(sim.hasImage(0));
    EXPECT_EQ(sim.image(0), quelt_test::SimDir::readFile(image));
}

// The settings file's record and confirmation, as the Qt window keeps them.
TEST_F(Win32WindowTest, UpdateWithRecordAndConfirmAppendsTheLineAndShowsTheRestartedCamera)
{
    writeSettings("[Record]\nFile=record.jsonl\n[Update]\nConfirm=true\nConfirmTimeout=5\n");
    installCamera(std::string("model=") + servedModel + "\nserial=SN1\nfirmware=2.4.1\nfirmware_after_restart=2.5.0\n");
    const std::string image = writeImage();
    startWindow();
    type("Edit1", image);
    click("Button2");
    ASSERT_TRUE(pumpUntil([this] { return !dialogs.shown.empty(); }, 60s)) << "no result";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "done");
    EXPECT_EQ(window->statusColour(), RGB(0, 255, 0));
    // The field shows the firmware the camera reports after its restart, not the firmware it had
    // before.
    EXPECT_EQ(text("Edit2"), std::string(servedModel) + " SN SN1 Firmware 2.5.0");
    const nlohmann::json line = nlohmann::json::parse(quelt_test::SimDir::readFile(sim.file("record.jsonl")));
    EXPECT_EQ(line["serial"], "SN1");
    EXPECT_EQ(line["firmware_before"], "2.4.1");
    EXPECT_EQ(line["firmware_after"], "2.5.0");
    EXPECT_EQ(line["status"], "done");
    EXPECT_EQ(line["confirm"], "confirmed");
    EXPECT_EQ(line["image"], image);
    EXPECT_EQ(sim.image(0), quelt_test::SimDir::readFile(image));
}

// WM_CLOSE saves the typed file and the port chosen by index, and keeps the unrelated [Debug] key.
// The expected port name is read back from the combo box, not written into the test.
TEST_F(Win32WindowTest, ClosingSavesTheTypedFileAndTheChosenPort)
{
    writeSettings("[Debug]\nOther=kept\n");
    sim.install(quelt_test::kSimLibrary,
                std::string(fastSimulator) + "ports=2\n[port0]\ncamera=silent\n[port1]\ncamera=silent\n");
    startWindow();
    const HWND ports = control("ComboBox1");
    ASSERT_EQ(SendMessageA(ports, CB_GETCOUNT, 0, 0), 2);
    choose(ports, 1);
    const std::string chosenPort = windowText(ports).c_str();
    EXPECT_FALSE(chosenPort.empty());
    type("Edit1", "C:\\typed by hand.bin");
    SendMessageA(window->handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->closed());
    EXPECT_EQ(savedSettings(), "[Debug] Other=kept [Recent] LastFileOpen=C:\\typed by hand.bin LastPort=" + chosenPort);
}

// While the worker waits at its pause, SC_CLOSE is refused without a box and WM_QUERYENDSESSION
// returns FALSE. Once the result box has appeared, both go through and closing saves the typed
// file.
TEST_F(Win32WindowTest, CloseIsRefusedWhileTheUpdateRunsAndWorksAfterIt)
{
    installCamera(std::string("model=") + servedModel + "\n");
    const std::string image = writeImage();
    startWindow();
    type("Edit1", image);
    PauseGate::hold();
    click("Button2");
    ASSERT_TRUE(PauseGate::waitUntilPaused());
    // Alt+F4, the close box and the system menu all come as SC_CLOSE.
    SendMessageA(window->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(window->closed()) << "closing is refused silently";
    EXPECT_TRUE(dialogs.shown.empty());
    // Returning FALSE to WM_QUERYENDSESSION asks Windows not to end the session.
    EXPECT_EQ(SendMessageA(window->handle(), WM_QUERYENDSESSION, 0, 0), FALSE) << "so is ending the session";
    PauseGate::release();
    ASSERT_TRUE(pumpUntil([this] { return !dialogs.shown.empty(); }, 60s)) << "no result";
    EXPECT_NE(SendMessageA(window->handle(), WM_QUERYENDSESSION, 0, 0), FALSE);
    SendMessageA(window->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(window->closed());
    EXPECT_NE(savedSettings().find("LastFileOpen=" + image), std::string::npos) << savedSettings();
}

// Tab from the camera field moves the focus to Check and makes it the default button; Enter then
// presses it.
TEST_F(Win32WindowTest, EnterPressesTheFocusedButtonAndTabMovesOn)
{
    installCamera("model=ZT64000-CL\nserial=SN004711\nfirmware=2.4.1\n");
    startWindow();
    ShowWindow(window->handle(), SW_SHOWNORMAL);
    SetForegroundWindow(window->handle());
    SetFocus(control("Edit2"));
    // Tab from the camera field reaches "Check"; Enter there presses it.
    const auto key = [this](WPARAM virtualKey) {
        PostMessageA(GetFocus(), WM_KEYDOWN, virtualKey, 1);
        PostMessageA(GetFocus(), WM_KEYUP, virtualKey, 0xC0000001);
        runMessageLoop(window->handle(), [] {
            MSG waiting;
            return !PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE);
        });
    };
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), control("ButtonCheck"));
    EXPECT_EQ(GetWindowLongA(control("ButtonCheck"), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON)
        << "the focused button is the default one";
    // Clearing the field proves that the identity comes from this press and not from the start-up.
    SetWindowTextA(control("Edit2"), "");
    key(VK_RETURN);
    EXPECT_EQ(text("Edit2"), "ZT64000-CL SN SN004711 Firmware 2.4.1");
}

} // namespace

namespace {

// Delivers what waits in the thread's queue through the window's own loop.
void deliverQueued(Win32MainWindow& window)
{
    runMessageLoop(window.handle(), [&window] {
        MSG waiting;
        // PM_NOREMOVE only looks at the queue and leaves the message for the loop to take; the
        // loop also stops as soon as the window has closed.
        return window.closed() || !PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE);
    });
}

// Alt+F4 closes the window whichever control has the focus; each control gets a new window, since
// the previous one has closed.
TEST_F(Win32WindowTest, AltF4ClosesTheWindowWhicheverControlHasTheFocus)
{
    installCamera("model=ZT64000-CL\n");
    for (const char* focused : {"Edit2", "ButtonCheck", "Edit1", "Button1", "ComboBox1", "Button2"}) {
        SCOPED_TRACE(focused);
        startWindow();
        ShowWindow(window->handle(), SW_SHOWNORMAL);
        SetForegroundWindow(window->handle());
        SetFocus(control(focused));
        ASSERT_EQ(GetFocus(), control(focused));
        // Alt held (the context bit) with F4, as the keyboard sends it.
        PostMessageA(GetFocus(), WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29));
        deliverQueued(*window);
        EXPECT_TRUE(window->closed());
        // The closed window is dropped before the next control's window opens.
        window.reset();
    }
}

// For the status label, WM_CTLCOLORSTATIC returns a brush of the status colour and sets the DC's
// background to it, so the text is drawn on that colour. Other labels get the default answer.
TEST_F(Win32WindowTest, StatusTextIsDrawnOnTheStatusColour)
{
    startWindow();
    const HDC dc = CreateCompatibleDC(nullptr);
    for (const COLORREF colour : {COLORREF{0x00FFFF}, COLORREF{0x0000FF}, COLORREF{0x00FF00}}) {
        window->form().Shape1.brushColor = colour;
        // showState applies the new colour to the window before the message asks for it.
        window->showState();
        const auto brush =
            reinterpret_cast<HBRUSH>(SendMessageA(window->handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(control("Label1"))));
        LOGBRUSH fill = {};
        // GetObject fills the LOGBRUSH from the returned brush and returns 0 if it cannot.
        ASSERT_NE(GetObjectA(brush, sizeof fill, &fill), 0);
        EXPECT_EQ(fill.lbColor, colour);
        EXPECT_EQ(GetBkColor(dc), colour);
    }
    // Other labels keep the window's own background.
    EXPECT_EQ(SendMessageA(window->handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(control("Label2"))),
              DefWindowProcA(window->handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(control("Label2"))));
    // Releases the memory DC made for these messages.
    DeleteDC(dc);
}

} // namespace
