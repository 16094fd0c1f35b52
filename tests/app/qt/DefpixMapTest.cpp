// "Defpix Map": a defect pixel map file into the camera's registers, and its messages.
#include "ServiceTestSupport.h"
#include "WindowFixture.h"

namespace {

using service_test::sentLines;

const QColor white(255, 255, 255);
const QColor yellow(255, 255, 0);

// Records how many port-0 command lines existed before each click, so every case compares only
// what its own click sent.
class DefpixMapTest : public WindowTest {
protected:
    void startServiceWindow(const std::string& camera)
    {
        writeSettings(serviceSettings);
        installCamera(camera);
        startWindow();
        dialogs.shown.clear();
        // The count is taken after the window has started, so lines sent while it started are
        // excluded.
        linesBefore = sentLines(sim).size();
    }

    // The command lines port 0 received since the window was started.
    std::vector<std::string> sentSinceStart(const quelt_test::SimDir& directory) const
    {
        const std::vector<std::string> all = sentLines(directory);
        // std::min keeps the start iterator inside the vector when fewer lines exist than were
        // counted.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(linesBefore, all.size())),
                                        all.end());
    }

    // The one message box shown, as "title: text".
    std::string onlyMessage() const
    {
        // Zero or several boxes give a count such as "0 messages", which is what the cancelled
        // case expects.
        if (dialogs.shown.size() != 1)
            return std::to_string(dialogs.shown.size()) + " messages";
        const RecordingDialogs::Shown& shown = dialogs.shown[0];
        // The icon must fit the title. "Info" needs the information icon and any other title needs
        // the error icon. A mismatch is appended as " (wrong icon)" so it appears in the compared
        // string.
        const bool iconFits = shown.icon == (shown.title == "Info" ? DialogIcon::Information : DialogIcon::Error);
        return shown.title + ": " + shown.text + (iconFits ? "" : " (wrong icon)");
    }

    std::string writeMap(const std::string& text)
    {
        sim.writeFile("map.txt", text);
        return sim.file("map.txt");
    }

    size_t linesBefore = 0;
};

TEST_F(DefpixMapTest, WithoutACameraToTalkToOnlyAnErrorIsShown)
{
    const struct {
        const char* name;
        const char* library; // nullptr: pressed before the start-up timer has fired
        const char* message;
        std::vector<std::string> sent;
        QColor colour;
    } cases[] = {
        {"before start-up", nullptr, "Error: No camera connected", {}, white},
        {"no port", "ports=0\n", "Error: No camera connected", {}, white},
        {"silent camera", "[port0]\ncamera=silent\n", "Error: no camera found", {"rvA490"}, yellow},
    };
    // The settings are written once and shared by every case, while each case opens its own
    // simulator directory.
    writeSettings(serviceSettings);
    for (const auto& entry : cases) {
        quelt_test::SimDir directory;
        openOnSimulator(directory, entry.library);
        linesBefore = sentLines(directory).size();
        dialogs.shown.clear();

        clickButton("ButtonDefpixMap");

        EXPECT_EQ(onlyMessage(), entry.message) << entry.name;
        EXPECT_EQ(sentSinceStart(directory), entry.sent) << entry.name;
        EXPECT_EQ(statusColour(), entry.colour) << entry.name;
        EXPECT_TRUE(dialogs.askedFilter.empty()) << entry.name << ": no file is asked for";
        // Destroying the window here lets the next case open a fresh one on its own directory.
        window.reset();
    }
}

TEST_F(DefpixMapTest, CancelledOrMissingFileSendsNothingButTheModelRead)
{
    const struct {
        const char* name;
        std::string chosen;
        const char* message;
    } cases[] = {
        {"cancelled", "", "0 messages"},
        {"missing file", sim.file("no-such-map.txt"), "Error: file not found"},
    };
    startServiceWindow("model=ZT64000-CL\n");
    for (const auto& entry : cases) {
        dialogs.shown.clear();
        linesBefore = sentLines(sim).size();
        dialogs.chosenFile = entry.chosen;

        clickButton("ButtonDefpixMap");

        EXPECT_EQ(dialogs.askedFilter, ".TXT-file|*.txt") << entry.name;
        EXPECT_EQ(dialogs.askedExtension, "*.txt") << entry.name;
        EXPECT_EQ(onlyMessage(), entry.message) << entry.name;
        // Even when no map is read, "rvA490" is sent, since it goes out before the file is asked
        // for.
        EXPECT_EQ(sentSinceStart(sim), std::vector<std::string>{"rvA490"}) << entry.name;
        // After each attempt the last operation on port 0 is a close.
        EXPECT_EQ(sim.ops(0).back(), "close") << entry.name;
        EXPECT_EQ(statusColour(), yellow) << entry.name;
    }
}

TEST_F(DefpixMapTest, WholeMapWithItsPausesEndsInUploadDone)
{
    startServiceWindow("model=ZT64000-CL\n");
    dialogs.chosenFile = writeMap("# pixel, then x-only\n10;20;1\n5;0;4\n");
    // Taking the pauses first clears any recorded earlier, so the check further down sees only
    // this click.
    PauseGate::takePauses();
    // Standard output is captured because the upload prints each entry it reads.
    testing::internal::CaptureStdout();

    clickButton("ButtonDefpixMap");

    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(onlyMessage(), "Info: Upload done");
    EXPECT_EQ(sentSinceStart(sim),
              (std::vector<std::string>{"rvA490", "V10004018,0", "V10700010,0", "V10025000,14000A", "V10700180,5",
                                        "VBF00,1", "VBF04,1", "V10004038,0", "V10004038,1"}));
    // The window thread waits them keeping the window painted; it never sleeps.
    EXPECT_EQ(dialogs.pauses, (std::vector<uint32_t>{1000, 3000, 1000, 1000}));
    // Nothing reached PauseGate during the upload, since the waits listed above went through the
    // dialogs.
    EXPECT_TRUE(PauseGate::takePauses().empty());
    // Each map line is read as x;y;type, and the line starting with "#" prints nothing.
    EXPECT_EQ(printed, "x: 10, y: 20, type: 1\nx: 5, y: 0, type: 4\n");
    EXPECT_EQ(sim.ops(0).back(), "close");
    EXPECT_EQ(statusColour(), yellow);
}

TEST_F(DefpixMapTest, ErrorReplyMidMapKeepsEarlierEntriesAndSkipsTheClosingSequence)
{
    // The camera answers every write to register 10025004 with an error. That write is the second
    // entry's first, so the first entry's write stands and none of the closing lines are sent.
    startServiceWindow("model=ZT64000-CL\nerror.10025004=always\n");
    dialogs.chosenFile = writeMap("1;1;1\n2;2;2\n3;3;3\n");

    clickButton("ButtonDefpixMap");

    EXPECT_EQ(onlyMessage(), "Error: Exception caught");
    EXPECT_EQ(sentSinceStart(sim),
              (std::vector<std::string>{"rvA490", "V10004018,0", "V10700010,0", "V10025000,10001", "V10025004,20002"}));
    EXPECT_EQ(statusColour(), yellow);

    // The window goes on: the same port takes the next upload from the start.
    dialogs.shown.clear();
    // An empty map goes straight from the opening lines to the closing sequence. This shows the
    // failed upload left nothing behind on the port.
    dialogs.chosenFile = writeMap("");
    linesBefore = sentLines(sim).size();
    clickButton("ButtonDefpixMap");
    EXPECT_EQ(onlyMessage(), "Info: Upload done");
    EXPECT_EQ(sentSinceStart(sim), (std::vector<std::string>{"rvA490", "V10004018,0", "V10700010,0", "VBF00,1",
                                                             "VBF04,1", "V10004038,0", "V10004038,1"}));
}

} // namespace
