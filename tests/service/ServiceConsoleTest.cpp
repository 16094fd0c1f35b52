/*
 * Drives ServiceConsole against the camera simulator installed in a temporary Camera Link
 * directory, then checks the lines it produced and the commands it wrote, read back from the
 * simulator's record through sentLines. ConsoleOnSimulator builds the directory, loads its
 * container and opens the first port. runMasterCode collects the master-code lines and turns an
 * int thrown by masterCode into a flag. The tests cover raw send, reset and drain, the master-code
 * sequence, where it stops on error replies, and keeping the master code's words out of the echo
 * and the log.
 */
#include "ServiceConsole.h"
#include "Logging.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quelt_test::SimDir;
using service_test::sentLines;

namespace {

// The members are declared dir first, so they are destroyed in reverse order: the container and
// its port go before the temporary directory holding the simulator is removed.
struct ConsoleOnSimulator {
    explicit ConsoleOnSimulator(const std::string& ini)
    {
        // The test's ini follows the timeout_scale line, so a test can set that key again.
        dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\n" + ini);
        container.reset(new ClSerialContainer(dir.path().c_str()));
        // Takes the first port the container found; these tests need no other.
        port = container->ports.items[0];
        ServiceConsole::openPort(*port);
    }
    SimDir dir;
    std::unique_ptr<ClSerialContainer> container;
    ClSerialPort* port = nullptr;
};

// The echoed text without its colour sequences.
std::string withoutColours(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // A colour sequence runs from ESC to the next 'm', and the loop's ++i then steps past the
        // 'm'. An ESC with no 'm' after it drops the rest of the text.
        if (text[i] == '\033') {
            i = text.find('m', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

// memo keeps the lines appended before a failure, so callers see how far the master code got. An
// int thrown is expected to be -6 and sets threw; a throw of any other type passes through.
std::vector<std::string> runMasterCode(ConsoleOnSimulator& sim, const ServiceMasterCode& code, bool& threw)
{
    std::vector<std::string> memo;
    threw = false;
    try {
        ServiceConsole(*sim.port).masterCode(code, [&](const String::String& line) { memo.push_back(line.c_str()); });
    } catch (int failure) {
        EXPECT_EQ(failure, -6);
        threw = true;
    }
    return memo;
}

} // namespace

TEST(ServiceConsole, SendAndResetAreRawLinesWhoseRepliesAreDrained)
{
    // The restart noise comes at once, so that all of it waits when the drain looks.
    ConsoleOnSimulator sim("reg.B030=1E\nrestart_noise=boot\\x80\\r\\n\nrestart_noise_repeat=1\n");
    ServiceConsole console(*sim.port);
    console.send("rVB030");
    console.reset();
    // drain returns the rVB030 reply and the restart noise queued by reset as one string;
    // restart_noise_repeat=1 sends the noise once.
    EXPECT_EQ(console.drain(), "1E\r\nboot\x80\r\n");
    EXPECT_EQ(sim.port->getNumBytesAvail(), 0u);
    EXPECT_EQ(console.drain(), "");
    // reset shows in the record as the raw line vc8f3, sent after rVB030.
    EXPECT_EQ(sentLines(sim.dir), (std::vector<std::string>{"rVB030", "vc8f3"}));
    EXPECT_TRUE(sim.port->getSerial()->echo);
}

TEST(ServiceConsole, MasterCodeAppendsFourLinesInOrder)
{
    ConsoleOnSimulator sim("model=ZT480000KVM_A\nreg.B030=FFFFFFFF\nreg.B08C=5\nreg.B070=3E8\n");
    bool threw = false;
    const std::vector<std::string> memo = runMasterCode(sim, ServiceMasterCode(), threw);
    EXPECT_FALSE(threw);
    // B030=FFFFFFFF comes out as -1, a signed 32-bit value, and B070=3E8 as 1000: the hexadecimal
    // register values are printed in decimal.
    EXPECT_EQ(memo, (std::vector<std::string>{"Modelname ZT480000KVM_A", "Framerate -1", "Framerate_min 5",
                                              "Framerate_max 1000"}));
    // The first two lines carry the words D3B1 and 2B7D, the same values fromSettings gives for a
    // missing file below.
    EXPECT_EQ(sentLines(sim.dir), (std::vector<std::string>{"VB2B0,D3B1", "VB2AC,2B7D", "VA84C,5", "rvA490", "rVB030",
                                                            "rVB08C", "rVB070"}));
}

TEST(ServiceConsole, ErrorRepliesEndTheMasterCodeWhereTheyHappen)
{
    const struct {
        const char* ini;
        size_t lines;
    } cases[] = {{"error.B2B0=always\n", 0}, {"reg.B030=1\nerror.B08C=always\n", 2}};
    for (const auto& c : cases) {
        ConsoleOnSimulator sim(c.ini);
        bool threw = false;
        EXPECT_EQ(runMasterCode(sim, ServiceMasterCode(), threw).size(), c.lines) << c.ini;
        EXPECT_TRUE(threw) << c.ini;
    }
}

TEST(ServiceConsole, MasterCodeComesFromSettingsAndStaysOutOfLogAndEcho)
{
    SimDir settingsDir;
    // The first word has a 0x prefix and the second has none; both are read as hexadecimal.
    settingsDir.writeFile("settings.ini", "[Service]\nMasterCodeFirstWord=0x1234\nMasterCodeSecondWord=ABCD\n");
    INIFile settings(settingsDir.file("settings.ini").c_str());
    settings.load();
    const ServiceMasterCode code = ServiceMasterCode::fromSettings(settings);
    EXPECT_EQ(code.firstWord, 0x1234u);
    EXPECT_EQ(code.secondWord, 0xABCDu);

    INIFile empty(settingsDir.file("missing.ini").c_str());
    empty.load();
    EXPECT_EQ(ServiceMasterCode::fromSettings(empty).firstWord, 0xD3B1u);
    EXPECT_EQ(ServiceMasterCode::fromSettings(empty).secondWord, 0x2B7Du);

    ConsoleOnSimulator sim("reg.B030=1\nreg.B08C=1\nreg.B070=1\n");
    // The debug console opener is stubbed with an empty function so openDebugConsole runs without
    // the platform's own opener. It is reset to nullptr once the output is captured.
    platform::setDebugConsoleOpener([] {});
    openDebugConsole();
    // Only what is logged after this size belongs to this run.
    const size_t logSize = SimDir::readFile("LorvexQueltFirmwareUpgrade.log").size();
    testing::internal::CaptureStdout();
    bool threw = false;
    runMasterCode(sim, code, threw);
    const std::string shown = withoutColours(testing::internal::GetCapturedStdout());
    platform::setDebugConsoleOpener(nullptr);
    const std::string logged = SimDir::readFile("LorvexQueltFirmwareUpgrade.log").substr(logSize);

    EXPECT_FALSE(threw);
    EXPECT_EQ(sentLines(sim.dir)[0], "VB2B0,1234");
    EXPECT_EQ(sentLines(sim.dir)[1], "VB2AC,ABCD");
    // The echo is found in stdout once colour sequences are stripped. So the absence checks below
    // mean the words were left out, not that the echo was off.
    EXPECT_NE(shown.find("VA84C,5"), std::string::npos) << "the echo is on for the rest";
    for (const std::string& text : {shown, logged}) {
        EXPECT_EQ(text.find("1234"), std::string::npos) << text;
        EXPECT_EQ(text.find("ABCD"), std::string::npos) << text;
    }
}
