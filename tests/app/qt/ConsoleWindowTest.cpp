// The service console window: its controls, its timer and its handlers through the widgets.
#include "ConsoleWindow.h"
#include "OperatorHand.h"
#include "ServiceTestSupport.h"
#include "WindowFixture.h"

#include <QPlainTextEdit>
#include <QTest>

namespace {

using service_test::sentLines;

// Opens the service console through the main window's "Console" button, with the fixture's dialogs
// showing it as a ConsoleWindow that lives only while the test's operate callback runs.
class ConsoleWindowTest : public WindowTest {
protected:
    // "Console" on port 0; operate runs while the console's window is shown (not modally).
    void operateConsoleWindow(const std::string& camera, const std::function<void(ConsoleWindow&)>& operate)
    {
        writeSettings(serviceSettings);
        installCamera(camera);
        startWindow();
        // Start-up messages and the commands of the start-up check are set aside here, so each
        // test sees only what the console caused.
        dialogs.shown.clear();
        linesBefore = sentLines(sim).size();
        // Captures by reference: the lambda runs inside clickButton below, while this call and
        // operate are still alive; the ConsoleWindow is destroyed when operate returns.
        dialogs.operateConsole = [&](TFormConsole& console) {
            ConsoleWindow shown(console, dialogs, window.get());
            shown.show();
            operate(shown);
        };
        clickButton("Button3");
        // An ASSERT in this helper ends only the helper, and the calling test goes on past it.
        ASSERT_EQ(dialogs.consolesShown, 1);
    }

    // The command lines the camera received since "Console" was pressed.
    std::vector<std::string> sentFromConsole() const
    {
        const std::vector<std::string> all = sentLines(sim);
        // std::min keeps the start inside the list should fewer lines be read than were counted
        // before, giving an empty result instead.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(linesBefore, all.size())),
                                        all.end());
    }

    template <class Control>
    static Control* part(ConsoleWindow& console, const char* name)
    {
        // A missing control records a failure and yields nullptr, so callers ASSERT_NE before
        // dereferencing.
        auto* found = console.findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    size_t linesBefore = 0;
};

TEST_F(ConsoleWindowTest, ControlsFrameAndTimerMatchTheTable)
{
    operateConsoleWindow("", [this](ConsoleWindow& console) {
        EXPECT_EQ(console.windowTitle(), "FormConsole");
        // The designed place (780, 255) lies on the main window, centred on 1920 x 1080 from
        // y = 403: the console stands right above it.
        EXPECT_EQ(console.frameGeometry(), QRect(780, 186, 547, 217));
        // Differing minimum and maximum sizes show the frame can be resized.
        EXPECT_NE(console.minimumSize(), console.maximumSize()) << "the frame is sizeable";
        EXPECT_EQ(console.font().family(), "MS Sans Serif");

        const struct {
            const char* name;
            QRect geometry;
            const char* caption;
        } buttons[] = {
            {"Button1", {424, 16, 75, 25}, "Send"},
            {"Button3", {424, 72, 75, 25}, "Reset (vc8f3)"},
            {"Button2", {424, 112, 75, 25}, "Button2"},
            {"Button4", {424, 144, 75, 25}, "MasterCode"},
        };
        for (const auto& row : buttons) {
            auto* button = part<QPushButton>(console, row.name);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->geometry(), row.geometry) << row.name;
            EXPECT_EQ(button->text().toStdString(), row.caption) << row.name;
        }
        auto* list = part<QComboBox>(console, "ComboBox1");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->geometry(), QRect(32, 16, 369, 21));
        EXPECT_TRUE(list->isEditable());
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->itemText(0), "rVB030");
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->currentText(), "rVB030");
        auto* memo = part<QPlainTextEdit>(console, "Memo1");
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->geometry(), QRect(32, 48, 369, 121));
        EXPECT_EQ(memo->toPlainText(), "");

        // Walks the focus chain from the list, keeping only the named controls so the list's inner
        // line edit and other unnamed widgets are skipped; 64 steps bound a chain that never
        // reaches all six.
        const std::vector<std::string> order = {"ComboBox1", "Button1", "Button3", "Button2", "Memo1", "Button4"};
        std::vector<std::string> chain;
        QWidget* widget = list;
        for (size_t step = 0; step < 64 && chain.size() < order.size(); ++step, widget = widget->nextInFocusChain())
            if (std::find(order.begin(), order.end(), widget->objectName().toStdString()) != order.end())
                chain.push_back(widget->objectName().toStdString());
        EXPECT_EQ(chain, order);

        auto* timer = part<QTimer>(console, "Timer1");
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), 100);
        EXPECT_TRUE(timer->isActive());
        console.hide();
        EXPECT_FALSE(timer->isActive()) << "the timer runs only while the console is shown";
    });
}

TEST_F(ConsoleWindowTest, SentLineIsNotKeptAndTheTimerDrainsTheReplyIntoTheDebugConsole)
{
    // The simulated camera answers register B030 with 5EC0DE, the text then looked for in the
    // Debug Console.
    operateConsoleWindow("reg.B030=5EC0DE\n", [this](ConsoleWindow& console) {
        ClSerialPort& port = *window->form().serialContainer->ports.items[0];
        part<QPushButton>(console, "Button1")->click();
        // qWaitFor keeps processing events for up to 5 s, so Timer1 can fire and read the port
        // until no bytes are left.
        EXPECT_TRUE(QTest::qWaitFor([&] { return port.getNumBytesAvail() == 0; }, 5000)) << "Timer1 drains";
        // A missing Debug Console leaves view null and ends this callback at the ASSERT.
        auto* view = debugConsole() ? debugConsole()->findChild<QPlainTextEdit*>() : nullptr;
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->toPlainText().contains("5EC0DE"); }, 5000));

        auto* list = part<QComboBox>(console, "ComboBox1");
        // Selecting all first makes the typed command replace rVB030 instead of joining it.
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), "rvA490");
        // Return in the line edit neither sends nor adds to the list; the send is the click after
        // it.
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        part<QPushButton>(console, "Button1")->click();
        EXPECT_EQ(list->count(), 1) << "a sent line is not added to the list";
        EXPECT_EQ(part<QPlainTextEdit>(console, "Memo1")->toPlainText(), "");
    });
    // Exactly the two Send clicks reach the camera, the second carrying the command as typed.
    EXPECT_EQ(sentFromConsole(), (std::vector<std::string>{"rVB030", "rvA490"}));
}

TEST_F(ConsoleWindowTest, MasterCodeLinesFollowWhatMemo1Holds)
{
    // The registers come back in hex: B030 FFFFFFFF read as a signed 32-bit value gives -1, and
    // B070 3E8 gives 1000.
    operateConsoleWindow("model=ZT64000-CL\nreg.B030=FFFFFFFF\nreg.B08C=5\nreg.B070=3E8\n",
                         [this](ConsoleWindow& console) {
                             auto* memo = part<QPlainTextEdit>(console, "Memo1");
                             QTest::keyClicks(memo, "typed note");
                             part<QPushButton>(console, "Button4")->click();
                             // The output is read-only: the typed note is not taken.
                             EXPECT_EQ(memo->toPlainText(), "Modelname ZT64000-CL\nFramerate -1\n"
                                                            "Framerate_min 5\nFramerate_max 1000");
                         });
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ConsoleWindowTest, FailedHandlerIsReportedAndTheConsoleGoesOn)
{
    // Every B2B0 request fails, so MasterCode stops at its first command VB2B0,D3B1; the error box
    // is the one message, and Reset still works afterwards, sending vc8f3.
    operateConsoleWindow("error.B2B0=always\n", [this](ConsoleWindow& console) {
        part<QPushButton>(console, "Button4")->click();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
        EXPECT_EQ(part<QPlainTextEdit>(console, "Memo1")->toPlainText(), "");
        EXPECT_TRUE(console.isVisible());
        part<QPushButton>(console, "Button3")->click();
    });
    EXPECT_EQ(sentFromConsole(), (std::vector<std::string>{"VB2B0,D3B1", "vc8f3"}));
}

TEST_F(ConsoleWindowTest, TabLeavesTheMultiLineFieldForMasterCode)
{
    operateConsoleWindow("", [](ConsoleWindow& console) {
        // Qt gives keyboard focus only inside the active window, so the console is made active
        // before focus and keys are sent.
        QApplication::setActiveWindow(&console);
        auto* memo = part<QPlainTextEdit>(console, "Memo1");
        memo->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return memo->hasFocus(); }, 2000));
        QTest::keyClicks(memo, "note");
        // Memo1 is read-only and passes Tab on, so focus follows the tab order to Button4 and
        // Backtab brings it back.
        QTest::keyClick(memo, Qt::Key_Tab);
        EXPECT_EQ(memo->toPlainText(), "") << "read-only: neither the note nor a tab character";
        EXPECT_EQ(QApplication::focusWidget(), part<QPushButton>(console, "Button4"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), memo);
    });
}

TEST_F(ConsoleWindowTest, EnterPressesTheFocusedButtonOnly)
{
    operateConsoleWindow("", [](ConsoleWindow& console) {
        QApplication::setActiveWindow(&console);
        auto* list = part<QComboBox>(console, "ComboBox1");
        auto* send = part<QPushButton>(console, "Button1");
        // A button that had the focus once must not become what Enter in the command line presses.
        send->setFocus();
        list->setFocus();
        // Return in the command line sends nothing, Return on Send sends rVB030, keypad Enter on
        // Reset sends vc8f3, and none of them closes the console.
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        QTest::keyClick(send, Qt::Key_Return);
        QTest::keyClick(part<QPushButton>(console, "Button3"), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(console.isVisible());
    });
    EXPECT_EQ(sentFromConsole(), (std::vector<std::string>{"rVB030", "vc8f3"}));
}

TEST_F(WindowTest, ConsoleIsShownModallyAndDestroyedWhenClosed)
{
    writeSettings(serviceSettings);
    installCamera("");
    window = std::make_unique<MainWindow>();
    // The start-up handler is run by hand before show(), in place of startWindow.
    window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
    window->show();

    bool sawConsole = false;
    bool timerRunning = false;
    // The callback runs while the modal console is up and closes it, so the click can return.
    whileShown<QDialog>([this] { clickButton("Button3"); },
                        [&](QDialog& console) {
                            sawConsole = console.objectName() == "FormConsole";
                            auto* timer = console.findChild<QTimer*>(QStringLiteral("Timer1"));
                            timerRunning = timer && timer->isActive();
                            console.close();
                        });

    EXPECT_TRUE(sawConsole);
    EXPECT_TRUE(timerRunning);
    // No FormConsole is left among the main window's children once it is closed, so it was
    // destroyed, not only hidden.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("FormConsole")), nullptr);
    EXPECT_EQ(statusColour(), QColor(255, 255, 0));
}

TEST_F(ConsoleWindowTest, EscapeClosesTheConsoleWhereverTheFocusIs)
{
    operateConsoleWindow("", [](ConsoleWindow& console) {
        for (const char* focused : {"ComboBox1", "Button1", "Memo1"}) {
            SCOPED_TRACE(focused);
            // Each pass shows the console again, since the previous Escape hid it, and makes it
            // active again before focusing the next control.
            console.show();
            QApplication::setActiveWindow(&console);
            auto* control = part<QWidget>(console, focused);
            control->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, 2000));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_FALSE(console.isVisible());
        }
    });
}

} // namespace
