// The real dialogs behind the seam, and the report of a failure that escapes a handler.
#include "OperatorHand.h"
#include "ServiceTestSupport.h"
#include "WidgetDialogs.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest-spi.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

TEST_F(WindowTest, CheckShowsARealModalErrorBox)
{
    installCamera("");
    window = std::make_unique<MainWindow>();
    window->show();

    QString boxText;
    QString boxTitle;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    // Before the start-up timer has fired there is no grabber to ask.
    whileShown<QMessageBox>([this] { clickButton("ButtonCheck"); },
                            [&](QMessageBox& box) {
                                boxText = box.text();
                                boxTitle = box.windowTitle();
                                boxIcon = box.icon();
                                box.button(QMessageBox::Ok)->click();
                            });

    EXPECT_EQ(boxText, "no grabber available");
    EXPECT_EQ(boxTitle, "Error");
    EXPECT_EQ(boxIcon, QMessageBox::Critical);
}

TEST(WidgetDialogsTest, FileFilterIsWrittenTheToolkitsWay)
{
    EXPECT_EQ(WidgetDialogs::toolkitFilter("bin-files|*.bin"), "bin-files (*.bin)");
    EXPECT_EQ(WidgetDialogs::toolkitFilter(".TXT-file|*.txt|all|*"), ".TXT-file (*.txt);;all (*)");
}

// Answers the file dialog the way the operator would.
String::String answerFileDialog(const std::string& currentFile, const std::function<void(QFileDialog&)>& answer)
{
    WidgetDialogs dialogs(nullptr, [] {});
    String::String chosen;
    whileShown<QFileDialog>([&] { chosen = dialogs.openFile(".TXT-file|*.txt", "*.txt", currentFile.c_str()); },
                            answer);
    return chosen;
}

TEST(WidgetDialogsTest, ACancelledFileDialogGivesAnEmptyName)
{
    const quelt_test::SimDir dir;
    dir.writeFile("map.txt", "1;2;3\n");
    const String::String chosen = answerFileDialog(dir.file("map.txt"), [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(std::string(chosen.c_str()), "") << "not the file chosen beforehand";
}

TEST(WidgetDialogsTest, ANameTypedWithoutExtensionGetsTheDefaultOne)
{
    const quelt_test::SimDir dir;
    // The dialog starts in the folder of a file that does not exist yet.
    const String::String chosen = answerFileDialog(dir.file("map"), [](QFileDialog& dialog) {
        // Typed, not selected: once the dialog is active its name field has the focus, and
        // Qt leaves a focused name field alone when a program selects a file.
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr) << "the file name field";
        QTest::keyClicks(name, QStringLiteral("map"));
        static_cast<QDialog&>(dialog).accept(); // public there, protected in QFileDialog
    });
    EXPECT_EQ(std::string(chosen.c_str()), dir.file("map.txt"));
}

// The bound on the hand that answers: a dialog left open ends the test with a failure.
TEST(OperatorHandTest, ADialogLeftOpenFailsTheTestInsteadOfHangingIt)
{
    const struct {
        const char* what;
        std::function<int()> show;
    } cases[] = {
        {"a dialog of another kind than the one answered",
         [] {
             QMessageBox box;
             return box.exec();
         }},
        {"a dialog the answer leaves open",
         [] {
             QFileDialog dialog;
             return dialog.exec();
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        int result = -1;
        EXPECT_NONFATAL_FAILURE(whileShown<QFileDialog>([&] { result = entry.show(); }, [](QFileDialog&) {},
                                                        std::chrono::milliseconds(200)),
                                "was still open after 200 ms");
        EXPECT_EQ(result, QDialog::Rejected);
    }
}

TEST_F(WindowTest, FailureEscapingAHandlerIsReportedAndTheWindowGoesOn)
{
    installCamera("");
    openWindow();
    QCoreApplication::setApplicationName("LorvexQueltFirmwareUpgrade");
    window->runHandler([](TForm1& form) {
        form.Shape1.brushColor = StatusColour::Yellow;
        throw -6;
    });
    window->runHandler([](TForm1&) { throw std::runtime_error("out of luck"); });

    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "failed with code -6");
    EXPECT_EQ(dialogs.shown[0].title, "LorvexQueltFirmwareUpgrade");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
    EXPECT_EQ(dialogs.shown[1].text, "out of luck");
    // What the handler changed before it failed is still shown.
    EXPECT_EQ(statusColour(), QColor(255, 255, 0));
}

// A box owned by the main window would raise it over the modal console it came from.
TEST_F(WindowTest, TheServiceConsolesErrorBoxSaysWhatFailedAndBelongsToTheConsole)
{
    writeSettings(serviceSettings);
    installCamera("error.B030=always\nerror_reply=Error: no such register\n");
    QCoreApplication::setApplicationName("LorvexQueltFirmwareUpgrade");
    window = std::make_unique<MainWindow>();
    window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
    window->show();

    bool answered = false;
    QString boxText;
    QString boxTitle;
    QWidget* boxOwner = nullptr;
    QWidget* consoleShown = nullptr;
    QWidget* modalAfterTheBox = nullptr;
    whileShown<QDialog>([this] { clickButton("Button3"); },
                        [&](QDialog& console) {
                            // The box is a dialog too; only the console is answered, once.
                            if (answered || console.objectName() != "FormConsole")
                                return;
                            answered = true;
                            consoleShown = &console;
                            whileShown<QMessageBox>(
                                [&] { console.findChild<QPushButton*>(QStringLiteral("Button4"))->click(); },
                                [&](QMessageBox& box) {
                                    boxText = box.text();
                                    boxTitle = box.windowTitle();
                                    boxOwner = box.parentWidget();
                                    box.button(QMessageBox::Ok)->click();
                                });
                            modalAfterTheBox = QApplication::activeModalWidget();
                            console.close();
                        });

    ASSERT_TRUE(answered);
    EXPECT_EQ(boxText, "readReg(b030) failed: Error: no such register");
    EXPECT_EQ(boxTitle, "LorvexQueltFirmwareUpgrade");
    EXPECT_EQ(boxOwner, consoleShown);
    EXPECT_EQ(modalAfterTheBox, consoleShown);
}

} // namespace

namespace {

// Counts the paint events that reach it.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(WidgetDialogsTest, AWaitKeepsPaintingAndRunsTimersUntilItsBoundOrItsWorkEnds)
{
    PaintCounter widget;
    widget.resize(120, 60);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    int stateShown = 0;
    WidgetDialogs dialogs(&widget, [&] { ++stateShown; });
    QCoreApplication::processEvents();
    widget.paints = 0;
    widget.update();
    bool ticked = false;
    QTimer::singleShot(0, &widget, [&] { ticked = true; });

    dialogs.waitPainting(50, nullptr);

    EXPECT_EQ(stateShown, 1) << "the window's state is shown before it waits";
    EXPECT_GT(widget.paints, 0);
    EXPECT_TRUE(ticked);

    // Work started once the wait runs ends it through the wake-up, long before its bound.
    std::atomic<bool> done{false};
    std::thread worker;
    QTimer::singleShot(0, &widget, [&] {
        worker = std::thread([&] {
            done = true;
            dialogs.wakeWaiting();
        });
    });
    QElapsedTimer waited;
    waited.start();
    dialogs.waitPainting(60000, [&] { return done.load(); });
    if (worker.joinable())
        worker.join();
    EXPECT_TRUE(done);
    EXPECT_LT(waited.elapsed(), 30000);
}

TEST_F(WindowTest, WhileASilentCameraIsCheckedTheWindowPaintsButTakesNoCommandAndStays)
{
    installCamera("camera=silent\n");
    writeSettings(serviceSettings);
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The quiet check at start-up: what one check sends.
    window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
    const size_t oneCheck = service_test::sentLines(sim).size();
    ASSERT_GT(oneCheck, 0u);

    bool heldDuringWait = false;
    bool closedDuringWait = true;
    QTimer::singleShot(0, window.get(), [&] {
        heldDuringWait = window->form().commandHolding();
        closedDuringWait = window->close();
        // Refused at once: neither a second check nor the console.
        clickButton("ButtonCheck");
        clickButton("Button3");
    });
    QString boxText;
    whileShown<QMessageBox>([this] { clickButton("ButtonCheck"); },
                            [&](QMessageBox& box) {
                                boxText = box.text();
                                box.button(QMessageBox::Ok)->click();
                            });

    EXPECT_TRUE(heldDuringWait);
    EXPECT_FALSE(closedDuringWait);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(boxText, "no camera found");
    EXPECT_EQ(service_test::sentLines(sim).size(), 2 * oneCheck);
}

} // namespace
