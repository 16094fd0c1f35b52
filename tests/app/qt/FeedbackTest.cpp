// What the operator sees around the commands: a busy cursor while the window is held,
// boxes wide enough for their title, the file dialog where the file is, whole port names.
#include "OperatorHand.h"
#include "WidgetDialogs.h"
#include "WindowFixture.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include <optional>

namespace {

// The cursor the application shows at each box, as the operator would see it.
class CursorAtEachBox : public RecordingDialogs {
public:
    // Notes the application's override cursor shape when each box is asked for, or nullopt when
    // none is set, and then records the box as usual.
    void message(const String::String& text, const String::String& title, DialogIcon icon) override
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        cursors.push_back(cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt);
        RecordingDialogs::message(text, title, icon);
    }
    std::vector<std::optional<Qt::CursorShape>> cursors;
};

TEST_F(WindowTest, CursorIsBusyWhileACommandHoldsTheWindow)
{
    installCamera("camera=silent\n");
    CursorAtEachBox seen;
    window = std::make_unique<MainWindow>(&seen);
    // Running the start-up handler directly prepares the window without waiting for its timer.
    window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
    // A message box of a command still inside it, and one after the command.
    clickButton("ButtonCheck");
    // The handler is called directly rather than through the button, so this second box is
    // expected without a busy cursor.
    window->runHandler([](TForm1& form) { form.ButtonCheckClick(nullptr); });
    ASSERT_EQ(seen.cursors.size(), 2u);
    EXPECT_EQ(seen.cursors[0], Qt::WaitCursor) << "\"Check\" on a silent camera holds the window for seconds";
    EXPECT_EQ(seen.cursors[1], std::nullopt) << "the plain handler run is not busy";
    // After both runs the override cursor stack must be empty again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor ends with the command";
}

TEST_F(WindowTest, RealBoxesShowTheNormalCursorInsideABusyCommand)
{
    installCamera("camera=silent\n");
    window = std::make_unique<MainWindow>();
    window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
    window->show();
    std::optional<Qt::CursorShape> atBox;
    QString boxText;
    whileShown<QMessageBox>([this] { clickButton("ButtonCheck"); },
                            [&](QMessageBox& box) {
                                const QCursor* cursor = QGuiApplication::overrideCursor();
                                atBox = cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt;
                                boxText = box.text();
                                box.button(QMessageBox::Ok)->click();
                            });
    EXPECT_EQ(boxText, "no camera found");
    // While the real box is open, the override cursor is the arrow, not the wait cursor. Once the
    // command returns, no override is left.
    EXPECT_EQ(atBox, Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, MessageBoxLeavesRoomForItsTitleInTheTitleBar)
{
    installCamera("");
    openWindow();
    WidgetDialogs real(window.get(), [] {});
    const struct {
        const char* title;
        const char* text;
    } boxes[] = {
        {"Error", "no camera found"},
        {"Info", "done"},
        {"Error", ""},
        {"LorvexQueltFirmwareUpgrade", ""},
    };
    // Titles are measured in the application font for title bars, made bold.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    for (const auto& entry : boxes) {
        int width = 0;
        whileShown<QMessageBox>([&] { real.message(entry.text, entry.title, DialogIcon::Error); },
                                [&](QMessageBox& box) {
                                    width = box.width();
                                    box.button(QMessageBox::Ok)->click();
                                });
        // A window manager puts an icon and at least two buttons beside the title.
        const int titleBar = metrics.horizontalAdvance(QString::fromLatin1(entry.title)) + 3 * (metrics.height() + 8);
        EXPECT_GE(width, titleBar) << entry.title << ": " << entry.text;
    }
}

TEST_F(WindowTest, FileDialogStartsInTheFolderOfTheFileInTheField)
{
    installCamera("");
    // The folder holds one existing file. The second case names a file that is not there yet, so
    // only the folder can be checked for it.
    std::filesystem::create_directories(std::filesystem::path(sim.path()) / "firmware");
    sim.writeFile("firmware/fw.bin", "image");
    const QString folder = QString::fromStdString(sim.file("firmware"));
    const struct {
        std::string field;
        QString selected; // empty: nothing chosen beforehand
    } cases[] = {
        {sim.file("firmware/fw.bin"), folder + "/fw.bin"},
        {sim.file("firmware/not-yet.bin"), QString()},
    };
    window = std::make_unique<MainWindow>();
    for (const auto& entry : cases) {
        // The path is set on the form and then shown, so the field holds it when the button is
        // clicked.
        window->form().Edit1.text = entry.field.c_str();
        window->showState();
        QString directory;
        QStringList selected;
        whileShown<QFileDialog>([this] { clickButton("Button1"); },
                                [&](QFileDialog& dialog) {
                                    directory = dialog.directory().absolutePath();
                                    selected = dialog.selectedFiles();
                                    dialog.reject();
                                });
        EXPECT_EQ(directory, folder) << entry.field;
        // A missing file gives no selection to compare; only the folder is checked.
        if (!entry.selected.isEmpty()) {
            EXPECT_EQ(selected, QStringList{entry.selected}) << entry.field;
        }
        // Rejecting the dialog leaves the field's text unchanged.
        EXPECT_EQ(text("Edit1"), entry.field) << "cancelled: the field stays";
    }
}

TEST_F(WindowTest, OnlyTheFirmwareDialogStartsAtTheFieldsFile)
{
    writeSettings(serviceSettings);
    installCamera("");
    startWindow();
    window->form().Edit1.text = "/somewhere/fw.bin";
    clickButton("Button1");
    // The firmware button passes the field's path as the current file.
    EXPECT_EQ(dialogs.askedCurrentFile, "/somewhere/fw.bin");
    clickButton("ButtonDefpixMap");
    EXPECT_EQ(dialogs.askedFilter, ".TXT-file|*.txt");
    // The map button passes an empty current file even while the field holds a path.
    EXPECT_EQ(dialogs.askedCurrentFile, "") << "the map is not a firmware file";
}

TEST_F(WindowTest, LongPortNameShowsWholeAsATooltip)
{
    // An 80-character name is too long for the box to show whole.
    const std::string longName(80, 'L');
    sim.install("clsersim.so", std::string(fastSimulator) + "ports=2\n[port0]\nidentifier=" + longName +
                                   "\ncamera=silent\n[port1]\nidentifier=B\ncamera=silent\n");
    startWindow();
    auto* ports = control<QComboBox>("ComboBox1");
    ASSERT_EQ(ports->count(), 2);
    const QString whole = ports->itemText(0);
    EXPECT_TRUE(whole.contains(QString::fromStdString(longName)));
    // The tooltip role is set only on names that do not fit. Item 1, "B", has none, so its data is
    // invalid.
    EXPECT_EQ(ports->itemData(0, Qt::ToolTipRole).toString(), whole);
    EXPECT_EQ(ports->toolTip(), whole) << "the selected name, cut in the box";
    EXPECT_FALSE(ports->itemData(1, Qt::ToolTipRole).isValid()) << "a name that fits needs no tooltip";

    ports->setCurrentIndex(1);
    // Selecting the short name clears the box's own tooltip.
    EXPECT_EQ(ports->toolTip(), "");
}

TEST_F(WindowTest, FixedSizeMainWindowOffersNoMaximise)
{
    installCamera("");
    openWindow();
    // Without the maximise hint, the title bar offers no way to grow the window past its equal
    // minimum and maximum.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

} // namespace
