// How the two service commands are reached, and "Console" up to the console window.
#include "WindowFixture.h"

namespace {

// Status frame colours as these tests compare them: white where the console finds no port to open,
// yellow once a port has been opened.
const QColor white(255, 255, 255);
const QColor yellow(255, 255, 0);

// Only the value true, in any letter case and under [Debug], makes the service commands reachable.
// Then the console button is enabled and the DefpixMap button is shown. Otherwise the console
// button stays visible but disabled, and DefpixMap is hidden but stays enabled. A misspelt value,
// an empty value, the key in another section and no settings at all each count as off.
TEST_F(WindowTest, ServiceSettingShowsDefpixMapAndEnablesConsole)
{
    installCamera("");
    const struct {
        const char* settings;
        bool reachable;
    } cases[] = {
        {"[Debug]\nService=true\n", true},   {"[Debug]\nService=TRUE\n", true},   {"[Debug]\nService=True\n", true},
        {"[Debug]\nService=false\n", false}, {"[Debug]\nService=yes\n", false},   {"[Debug]\nService=truest\n", false},
        {"[Debug]\nService=\n", false},      {"[Recent]\nService=true\n", false}, {"", false},
    };
    for (const auto& entry : cases) {
        writeSettings(entry.settings);
        openWindow();
        auto* console = control<QPushButton>("Button3");
        auto* defpixMap = control<QPushButton>("ButtonDefpixMap");
        EXPECT_EQ(console->isEnabled(), entry.reachable) << entry.settings;
        EXPECT_FALSE(console->isHidden()) << entry.settings;
        EXPECT_EQ(!defpixMap->isHidden(), entry.reachable) << entry.settings;
        EXPECT_TRUE(defpixMap->isEnabled()) << entry.settings;
        // Dropping the window lets the next case open a new one on its own settings.
        window.reset();
    }
}

// With the worker held at its first pause, neither service command may reach the file dialog, the
// console or the port. The two clicks together yield a single error box.
TEST_F(WindowTest, ServiceCommandsLeaveTheCameraToARunningUpdate)
{
    writeSettings(serviceSettings);
    installCamera(std::string("model=") + servedModel + "\n");
    startWindow();
    window->form().Edit1.text = writeImage().c_str();
    PauseGate::hold(); // the worker waits at its first pause
    clickButton("Button2");
    ASSERT_TRUE(PauseGate::waitUntilPaused());
    // A snapshot of port 0's simulator operations taken at the pause; the comparison below proves
    // the commands added none.
    const std::vector<std::string> ops = sim.ops(0);
    // Clears whatever the update's start showed, so that only boxes from the two clicks are
    // counted.
    dialogs.shown.clear();

    clickButton("ButtonDefpixMap");
    clickButton("Button3");

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Upgrade in progress");
    EXPECT_EQ(dialogs.shown[0].title, "Error");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
    EXPECT_TRUE(dialogs.askedFilter.empty());
    EXPECT_EQ(dialogs.consolesShown, 0);
    EXPECT_EQ(sim.ops(0), ops);

    // Releasing the gate and ticking to the end means the fixture never resets the window with the
    // job still running.
    PauseGate::release();
    tickUntilUpdateEnds();
}

// Without an open port, the console button changes nothing the operator can see: no console, no
// box and no Debug Console. The status keeps the colour the start-up left.
TEST_F(WindowTest, ConsoleWithoutAnOpenPortDoesNothingVisible)
{
    writeSettings(serviceSettings);
    const struct {
        const char* name;
        const char* library; // nullptr: pressed before the start-up timer has fired
        QColor colour;
    } cases[] = {
        {"before start-up", nullptr, white},
        {"no port", "ports=0\n", white},
        {"baud rate refused", "[port0]\nbaud_fail_at=all\n", yellow},
    };
    for (const auto& entry : cases) {
        quelt_test::SimDir directory;
        openOnSimulator(directory, entry.library);
        // Only boxes shown by the click itself should be counted.
        dialogs.shown.clear();

        clickButton("Button3");

        EXPECT_EQ(dialogs.consolesShown, 0) << entry.name;
        EXPECT_TRUE(dialogs.shown.empty()) << entry.name;
        EXPECT_EQ(statusColour(), entry.colour) << entry.name;
        EXPECT_EQ(debugConsole(), nullptr) << entry.name;
        window.reset();
    }
}

// The console must open on the port chosen in the list (index 1 here), with echo on, and with the
// Debug Console already showing.
TEST_F(WindowTest, ConsoleOpensOnTheSelectedPortWithItsEchoAndTheDebugConsole)
{
    writeSettings(serviceSettings);
    sim.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "ports=2\n");
    startWindow();
    control<QComboBox>("ComboBox1")->setCurrentIndex(1);
    std::string portName;
    bool echo = false;
    bool debugConsoleShown = false;
    dialogs.operateConsole = [&](TFormConsole& console) {
        portName = console.serialPort.getName().c_str();
        echo = console.serialPort.getSerial()->echo;
        // Checked from inside the hook, because the Debug Console has to be visible while the
        // console runs, not merely after it.
        debugConsoleShown = debugConsole() && debugConsole()->isVisible();
    };

    clickButton("Button3");

    EXPECT_EQ(dialogs.consolesShown, 1);
    EXPECT_EQ(portName, "LorvexSim#SimPort1#Port1");
    EXPECT_TRUE(echo);
    EXPECT_TRUE(debugConsoleShown);
    // Opened at 115200 baud, and left open once the console has closed.
    EXPECT_EQ(sim.ops(1), (std::vector<std::string>{"init", "flush", "baud"}));
    // Only the baud calls on port 1 are collected, so a single entry proves the rate was set
    // exactly once.
    std::vector<uint32_t> rateCodes;
    for (const quelt_test::SimCall& call : sim.calls())
        if (call.op == "baud" && call.port == 1)
            rateCodes.push_back(call.code);
    EXPECT_EQ(rateCodes, std::vector<uint32_t>{16});
    // The port is still open after the console has closed.
    EXPECT_TRUE(window->form().serialContainer->ports.items[1]->getSerial()->isOpen());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(statusColour(), yellow);
}

} // namespace
