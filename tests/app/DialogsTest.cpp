// The real dialogs behind the seam, and the report of a failure that escapes a handler.
#include "WidgetDialogs.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

TEST_F(WindowTest, CheckShowsARealModalErrorBox)
{
    installCamera("");
    window = std::make_unique<MainWindow>();
    window->show();

    QString boxText;
    QString boxTitle;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            boxTitle = box->windowTitle();
            boxIcon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(10);
    // Before the start-up timer has fired there is no grabber to ask.
    clickButton("ButtonCheck");
    answer.stop();

    EXPECT_EQ(boxText, "no grabber available");
    EXPECT_EQ(boxTitle, "Error");
    EXPECT_EQ(boxIcon, QMessageBox::Critical);
}

TEST(WidgetDialogsTest, FileFilterIsWrittenTheToolkitsWay)
{
    EXPECT_EQ(WidgetDialogs::toolkitFilter("bin-files|*.bin"), "bin-files (*.bin)");
    EXPECT_EQ(WidgetDialogs::toolkitFilter(".TXT-file|*.txt|all|*"), ".TXT-file (*.txt);;all (*)");
}

// Answers the next file dialog the way the operator would.
String::String answerFileDialog(const std::string& currentFile, const std::function<void(QFileDialog&)>& answer)
{
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            look.stop();
            answer(*dialog);
        }
    });
    look.start(10);
    WidgetDialogs dialogs(nullptr, [] {});
    return dialogs.openFile(".TXT-file|*.txt", "*.txt", currentFile.c_str());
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
        dialog.selectFile(QStringLiteral("map"));
        static_cast<QDialog&>(dialog).accept(); // public there, protected in QFileDialog
    });
    EXPECT_EQ(std::string(chosen.c_str()), dir.file("map.txt"));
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
    EXPECT_EQ(dialogs.shown[0].text, "");
    EXPECT_EQ(dialogs.shown[0].title, "LorvexQueltFirmwareUpgrade");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
    EXPECT_EQ(dialogs.shown[1].text, "out of luck");
    // What the handler changed before it failed is still shown.
    EXPECT_EQ(statusColour(), QColor(255, 255, 0));
}

} // namespace
