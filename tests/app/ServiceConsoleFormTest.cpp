// The service console's handlers on a port opened the way "Console" opens it.
#include "DFormConsole.h"
#include "HandlerReport.h"
#include "Logging.h"
#include "Platform.h"
#include "ServiceTestSupport.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using service_test::sentLines;

namespace {

// Builds the console the way "Console" does: a simulator with one port, a settings file, Camera
// Link discovery in the simulator directory, the port opened, then the form on that port and the
// settings.
class ServiceConsoleForm : public ::testing::Test {
protected:
    void openConsole(const std::string& camera, const std::string& settingsText = "")
    {
        // The timeout scale shortens the simulator's silent reads to a hundredth, keeping tests
        // that wait for a reply quick.
        sim.install(quelt_test::kSimLibrary, "timeout_scale=0.01\n[port0]\n" + camera);
        sim.writeFile("settings.ini", settingsText);
        settings = std::make_unique<INIFile>(sim.file("settings.ini").c_str());
        settings->load();
        container = std::make_unique<ClSerialContainer>(sim.path().c_str());
        // The simulator is set up with exactly one port, so any other count stops the setup before
        // the form is made.
        ASSERT_EQ(container->ports.count, 1);
        ServiceConsole::openPort(*container->ports.items[0]);
        form = std::make_unique<TFormConsole>(*container->ports.items[0], *settings);
    }

    // The master code's lines, and the failure code it ended with (0: none).
    int pressMasterCode()
    {
        // Button4Click reports a failure by throwing an int code; it is returned here, and any
        // other exception type goes on to the test framework.
        try {
            form->Button4Click();
        } catch (int failure) {
            return failure;
        }
        return 0;
    }

    std::vector<std::string> memo() const
    {
        std::vector<std::string> lines;
        // Copied into std::string so whole memo contents compare with EXPECT_EQ against plain
        // string vectors.
        for (const String::String& line : form->Memo1.lines)
            lines.push_back(line.c_str());
        return lines;
    }

    quelt_test::SimDir sim;
    std::unique_ptr<INIFile> settings;
    std::unique_ptr<ClSerialContainer> container;
    std::unique_ptr<TFormConsole> form;
};

// The echoed text without its colour sequences.
std::string withoutColours(const std::string& text)
{
    // Drops each ESC byte up to and including the next 'm': "\033[0;91;40mhi" becomes "hi". i
    // lands on the 'm' and the loop's ++i skips it; an ESC with no later 'm' drops the rest of the
    // text.
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\033') {
            plain += text[i];
            continue;
        }
        i = text.find('m', i);
        if (i == std::string::npos)
            break;
    }
    return plain;
}

TEST_F(ServiceConsoleForm, SendTakesTheListTextUnchangedAndTheTimerDrainsTheReplyOntoStandardOutput)
{
    openConsole("reg.B030=5EC0DE\n");
    ASSERT_EQ(form->ComboBox1.items.size(), 1u);
    EXPECT_STREQ(form->ComboBox1.items[0].c_str(), "rVB030");
    EXPECT_STREQ(form->ComboBox1.text.c_str(), "rVB030");
    EXPECT_EQ(form->Timer1.intervalMs, 100u);
    // The echo shows only once the debug console is open, as "Console" opens it.
    platform::setDebugConsoleOpener([] {});
    openDebugConsole();

    testing::internal::CaptureStdout();
    form->Button1Click();
    // Read before the timer runs, to show the reply was already waiting and that Timer1Timer is
    // what drained it.
    const bool replyWaiting = form->serialPort.getNumBytesAvail() > 0;
    form->Timer1Timer();
    const std::string shown = withoutColours(testing::internal::GetCapturedStdout());
    platform::setDebugConsoleOpener(nullptr);

    EXPECT_TRUE(replyWaiting);
    EXPECT_EQ(form->serialPort.getNumBytesAvail(), 0u);
    EXPECT_EQ(sentLines(sim), std::vector<std::string>{"rVB030"});
    // Line ends as the platform's text mode writes them: compared without carriage returns.
    std::string lines = shown;
    // Carriage returns are removed so "\r\n" and "\n" line ends match the same expected text.
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    EXPECT_NE(lines.find("rVB030\n5EC0DE\n"), std::string::npos) << shown;
    EXPECT_TRUE(form->Memo1.lines.empty());
    ASSERT_EQ(form->ComboBox1.items.size(), 1u) << "a sent line is not added to the list";

    // Typed text goes out exactly as typed, blanks and all.
    form->ComboBox1.text = " rv A490 ";
    // The second send keeps the leading, inner and trailing blanks, so the combo box text is sent
    // without trimming.
    form->Button1Click();
    EXPECT_EQ(sentLines(sim), (std::vector<std::string>{"rVB030", " rv A490 "}));
}

TEST_F(ServiceConsoleForm, Button2AndResetSendTheirFixedCommands)
{
    openConsole("");
    form->Button2Click();
    form->Button3Click();
    EXPECT_EQ(sentLines(sim), (std::vector<std::string>{"VA400,2", "vc8f3"}));
}

TEST_F(ServiceConsoleForm, MasterCodeFromTheSettingsAppendsFourLinesAtEachPress)
{
    // The register values come back in the memo as signed decimals: FFFFFFFF as -1, 5 as 5, 3E8 as
    // 1000; the setting supplies the first word written to B2B0.
    openConsole("model=ZT64000-CL\nreg.B030=FFFFFFFF\nreg.B08C=5\nreg.B070=3E8\n",
                "[Service]\nMasterCodeFirstWord=1234\n");
    const std::vector<std::string> lines = {"Modelname ZT64000-CL", "Framerate -1", "Framerate_min 5",
                                            "Framerate_max 1000"};
    ASSERT_EQ(pressMasterCode(), 0);
    EXPECT_EQ(memo(), lines);
    EXPECT_EQ(sentLines(sim), (std::vector<std::string>{"VB2B0,1234", "VB2AC,2B7D", "VA84C,5", "rvA490", "rVB030",
                                                        "rVB08C", "rVB070"}));

    // A second press appends four more lines after the first four; the memo is never cleared
    // between presses.
    ASSERT_EQ(pressMasterCode(), 0);
    std::vector<std::string> twice = lines;
    twice.insert(twice.end(), lines.begin(), lines.end());
    EXPECT_EQ(memo(), twice);
}

TEST_F(ServiceConsoleForm, ErrorReplyToTheFirstMasterCodeWriteAppendsNothingAndReachesTheCaller)
{
    // The simulator answers every access to B2B0 with an error, so the first write fails and
    // nothing after it is sent.
    openConsole("error.B2B0=always\n");
    form->Memo1.lines.push_back("typed before");
    // Without the setting the first master code write carries another word, and the error reply
    // ends the press with code -6.
    EXPECT_EQ(pressMasterCode(), -6);
    EXPECT_EQ(memo(), std::vector<std::string>{"typed before"});
    EXPECT_EQ(sentLines(sim), std::vector<std::string>{"VB2B0,D3B1"});
}

TEST_F(ServiceConsoleForm, MasterCodeOnACameraWithoutTheFrameRateRegisterShowsWhatFailedInTheBox)
{
    openConsole("error.B030=always\nerror_reply=Error: no such register\n");
    RecordingDialogs dialogs;
    // The failing read of B030 comes after the model line is appended, so that line stays in the
    // memo while the box names the failed read.
    runReportingFailure(
        dialogs, "LorvexQueltFirmwareUpgrade", [this] { form->Button4Click(); }, [] {});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "readReg(b030) failed: Error: no such register");
    EXPECT_EQ(dialogs.shown[0].title, "LorvexQueltFirmwareUpgrade");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
    EXPECT_EQ(memo(), std::vector<std::string>{"Modelname LQ2048-CL"});
}

} // namespace
