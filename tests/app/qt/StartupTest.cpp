// Start-up and shutdown: the settings, the port list and the quiet check.
#include "WindowFixture.h"

#include <QTest>

namespace {

int consoleOpenings = 0;
void countConsoleOpening()
{
    ++consoleOpenings;
}

// On a first run with no settings file, every field starts empty, the first of the two ports is
// selected and no box appears. Closing then writes only [Recent], with an empty file and the
// selected port's name.
TEST_F(WindowTest, FirstRunStartsEmptyAndWritesOnlyTheRecentSection)
{
    sim.install(quelt_test::kSimLibrary,
                std::string(fastSimulator) + "ports=2\n[port0]\ncamera=silent\n[port1]\ncamera=silent\n");
    ASSERT_FALSE(std::filesystem::exists(sim.file(settingsFile)));
    startWindow();

    EXPECT_EQ(text("Edit1"), "");
    EXPECT_EQ(text("Edit2"), "");
    EXPECT_EQ(text("Label1"), "");
    EXPECT_EQ(text("Label4"), "");
    auto* ports = control<QComboBox>("ComboBox1");
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->currentIndex(), 0);
    EXPECT_TRUE(dialogs.shown.empty());

    window.reset();
    // The file holds nothing but what closing wrote; there is no [Debug] section.
    EXPECT_EQ(savedSettings(), "[Recent] LastFileOpen= LastPort=LorvexSim#SimPort0#Port0");
}

// Closing rewrites [Recent] from what is on screen: the text typed over the remembered file and
// the port picked by index. The unrelated [Debug] key is kept.
TEST_F(WindowTest, ClosingKeepsTypedFileAndChosenPortAndOtherSettings)
{
    sim.install(quelt_test::kSimLibrary,
                std::string(fastSimulator) + "ports=2\n[port0]\ncamera=silent\n[port1]\ncamera=silent\n");
    writeSettings("[Debug]\nConsole=no\n[Recent]\nLastFileOpen=/old/image.bin\n");
    startWindow();
    EXPECT_EQ(text("Edit1"), "/old/image.bin");

    auto* file = control<QLineEdit>("Edit1");
    // Selecting everything first makes the typed text replace the remembered path instead of being
    // inserted into it.
    file->selectAll();
    QTest::keyClicks(file, "typed by hand.bin");
    control<QComboBox>("ComboBox1")->setCurrentIndex(1);
    window.reset();

    EXPECT_EQ(savedSettings(),
              "[Debug] Console=no [Recent] LastFileOpen=typed by hand.bin LastPort=LorvexSim#SimPort1#Port1");
}

// Before the start-up timer fires, the port list is still empty. Closing therefore stores an empty
// LastPort even though a port was remembered, and LastPort stays ahead of the LastFileOpen that is
// added.
TEST_F(WindowTest, ClosingBeforeTheStartupTimerStoresAnEmptyPort)
{
    installCamera("");
    writeSettings("[Recent]\nLastPort=LorvexSim#SimPort0#Port0\n");
    openWindow();
    window.reset();
    EXPECT_EQ(savedSettings(), "[Recent] LastPort= LastFileOpen=");
}

// The Debug Console opens exactly once, and only for true in any letter case. Yes, 1, a longer
// word and an empty value each leave it shut.
TEST_F(WindowTest, DebugConsoleOpensOnlyForTrueInAnyLetterCase)
{
    installCamera("");
    const struct {
        const char* value;
        bool opens;
    } cases[] = {{"true", true}, {"TRUE", true},    {"tRuE", true}, {"false", false},
                 {"yes", false}, {"truest", false}, {"1", false},   {"", false}};
    // Stands in for the window's own opener, which the window installs as it is made.
    platform::setDebugConsoleOpener(&countConsoleOpening);
    for (const auto& entry : cases) {
        writeSettings(std::string("[Debug]\nConsole=") + entry.value + "\n");
        consoleOpenings = 0;
        // The form alone is built here, without a MainWindow; the count is read right after its
        // constructor, which is where the setting takes effect.
        TForm1 form(dialogs);
        EXPECT_EQ(consoleOpenings, entry.opens ? 1 : 0) << "Console=" << entry.value;
    }
    platform::setDebugConsoleOpener(nullptr);
}

// Two libraries offer a port of the same name, and a third offers another. The remembered name
// must select the last matching entry, and a positive index proves that this is not simply entry
// 0.
TEST_F(WindowTest, TheRememberedPortIsTheLastOfThatName)
{
    const std::string samePort = std::string(fastSimulator) + "[port0]\nidentifier=Twin\ncamera=silent\n";
    sim.install(quelt_test::kSimLibrary, samePort);
    sim.install("clserB.so", samePort, quelt_test::SimDir::Install::Copy);
    sim.install("clserC.so", std::string(fastSimulator) + "[port0]\nidentifier=Other\ncamera=silent\n",
                quelt_test::SimDir::Install::Copy);
    writeSettings("[Recent]\nLastPort=LorvexSim#Twin#Port0\n");
    startWindow();

    auto* ports = control<QComboBox>("ComboBox1");
    ASSERT_EQ(ports->count(), 3);
    // The loop keeps overwriting, so it ends on the last match.
    int lastTwin = -1;
    for (int i = 0; i < ports->count(); ++i)
        if (ports->itemText(i) == "LorvexSim#Twin#Port0")
            lastTwin = i;
    EXPECT_EQ(ports->currentIndex(), lastTwin);
    EXPECT_GT(lastTwin, 0);
}

// A remembered name that is no longer in the list falls back to index 0.
TEST_F(WindowTest, AForgottenPortSelectsTheFirst)
{
    installCamera("camera=silent\n");
    writeSettings("[Recent]\nLastPort=LorvexSim#Gone#Port7\n");
    startWindow();
    EXPECT_EQ(control<QComboBox>("ComboBox1")->currentIndex(), 0);
}

// The quiet start-up check fills the camera field from model, serial and firmware without any box,
// and leaves the start-up timer stopped.
TEST_F(WindowTest, QuietCheckFillsTheCameraField)
{
    installCamera(std::string("model=") + servedModel + "\nserial=SN42\nfirmware=2.3.4\n");
    startWindow();
    EXPECT_EQ(text("Edit2"), "ZT64000-CL SN SN42 Firmware 2.3.4");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(control<QTimer>("TimerStartup")->isActive());
}

// Whatever makes the start-up check fail, the camera field stays empty and no box is shown. Each
// case gets a simulator directory of its own.
TEST_F(WindowTest, QuietCheckThatFailsShowsNothing)
{
    const struct {
        const char* name;
        const char* library;
    } failures[] = {
        {"no library", nullptr},
        {"no port", "ports=0\n"},
        {"silent camera", "[port0]\ncamera=silent\n"},
        {"error reply", "[port0]\nerror.A490=always\n"},
        {"port refused", "[port0]\ninit_fail_at=all\n"},
    };
    for (const auto& failure : failures) {
        quelt_test::SimDir directory;
        setenv("CLSERIALPATH", directory.path().c_str(), 1);
        // With no library installed, discovery finds nothing in this directory.
        if (failure.library)
            directory.install(quelt_test::kSimLibrary, std::string(fastSimulator) + failure.library);
        startWindow();
        EXPECT_EQ(text("Edit2"), "") << failure.name;
        EXPECT_TRUE(dialogs.shown.empty()) << failure.name;
        window.reset();
    }
}

} // namespace
