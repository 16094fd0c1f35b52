// The main window's long waits on its own thread go through the dialog seam, where a
// binding keeps the window painted, and no other command runs meanwhile.
#include "DFormMain.h"
#include "ServiceTestSupport.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using service_test::sentLines;

namespace {

class MainFormWait : public WindowTestFolder {
protected:
    void SetUp() override
    {
        WindowTestFolder::SetUp();
        platform::setEnvironmentVariable("CLSERIALPATH", sim.path());
    }

    void TearDown() override
    {
        form.reset();
        platform::setEnvironmentVariable("CLSERIALPATH", "");
        WindowTestFolder::TearDown();
    }

    // The logic as a window makes it, after its start-up tick.
    void startForm(const std::string& settings = serviceSettings)
    {
        writeSettings(settings);
        form = std::make_unique<TForm1>(dialogs);
        form->FormCreate();
        form->TimerStartupTimer();
        dialogs.shown.clear();
        dialogs.workWaits = 0;
    }

    // What each command the operator could try during a wait leaves behind: it must be nothing.
    struct Refusals {
        std::vector<std::string> closeAllowed;
        std::vector<std::string> effects;
    };
    // Tries every command and closing at each wait; notes what was not refused.
    void tryEverythingDuringWaits(Refusals& refusals)
    {
        dialogs.duringWait = [this, &refusals] {
            bool canClose = true;
            form->FormCloseQuery(canClose);
            if (canClose)
                refusals.closeAllowed.push_back("close");
            const size_t messages = dialogs.shown.size();
            const std::string filter = dialogs.askedFilter;
            const int consoles = dialogs.consolesShown;
            const int waits = dialogs.workWaits;
            form->Button2Click();
            form->ButtonCheckClick(nullptr);
            form->ButtonDefpixMapClick();
            form->Button3Click();
            form->TimerStartupTimer();
            if (dialogs.shown.size() != messages)
                refusals.effects.push_back("message: " + dialogs.shown.back().text);
            if (dialogs.askedFilter != filter)
                refusals.effects.push_back("file dialog");
            if (dialogs.consolesShown != consoles)
                refusals.effects.push_back("console");
            if (dialogs.workWaits != waits)
                refusals.effects.push_back("another check");
        };
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(MainFormWait, DefectMapPausesGoThroughTheSeamInOrderAndHoldTheWindow)
{
    installCamera("model=ZT64000-CL\n");
    startForm();
    sim.writeFile("map.txt", "10;20;1\n5;0;4\n");
    dialogs.chosenFile = sim.file("map.txt");
    Refusals refusals;
    tryEverythingDuringWaits(refusals);
    PauseGate::takePauses();
    const size_t sentBefore = sentLines(sim).size();

    form->ButtonDefpixMapClick();

    EXPECT_EQ(dialogs.pauses, (std::vector<uint32_t>{1000, 3000, 1000, 1000}));
    EXPECT_TRUE(PauseGate::takePauses().empty()) << "the window thread slept";
    EXPECT_TRUE(refusals.closeAllowed.empty());
    EXPECT_TRUE(refusals.effects.empty()) << refusals.effects.front();
    // Only the upload reached the camera: the model read, the map and the closing sequence.
    const std::vector<std::string> sent = sentLines(sim);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end()),
              (std::vector<std::string>{"rvA490", "V10004018,0", "V10700010,0", "V10025000,14000A", "V10700180,5",
                                        "VBF00,1", "VBF04,1", "V10004038,0", "V10004038,1"}));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Upload done");
    // Held no more: the window closes again.
    bool canClose = true;
    form->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
}

TEST_F(MainFormWait, CheckRunsBesideTheWindowThreadWhileItWaitsPainted)
{
    const struct {
        const char* camera;
        const char* shown; // the message box, "" for none
        const char* field;
    } cases[] = {
        {"camera=silent\n", "no camera found", ""},
        {"model=ZT64000-CL\nserial=41\nfirmware=2.5\n", "", "ZT64000-CL SN 41 Firmware 2.5"},
    };
    for (const auto& entry : cases) {
        quelt_test::SimDir cameraFolder;
        cameraFolder.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "[port0]\n" + entry.camera);
        platform::setEnvironmentVariable("CLSERIALPATH", cameraFolder.path());
        startForm();
        Refusals refusals;
        tryEverythingDuringWaits(refusals);
        PauseGate::takePauses();

        form->ButtonCheckClick(nullptr);

        EXPECT_EQ(dialogs.workWaits, 1) << entry.camera;
        EXPECT_TRUE(refusals.closeAllowed.empty()) << entry.camera;
        EXPECT_TRUE(refusals.effects.empty()) << entry.camera << refusals.effects.front();
        const std::string shown = dialogs.shown.empty() ? "" : dialogs.shown.back().text;
        EXPECT_EQ(shown, entry.shown) << entry.camera;
        EXPECT_EQ(std::string(form->Edit2.text.c_str()), entry.field) << entry.camera;
        EXPECT_FALSE(form->commandHolding()) << entry.camera;
        dialogs.duringWait = nullptr;
        form.reset();
    }
}

TEST_F(MainFormWait, UpdateWithoutAPortSaysNoGrabberAsCheckDoes)
{
    // No Camera Link library in the folder: the port list stays empty.
    startForm("");
    ASSERT_TRUE(form->ComboBox1.items.empty());
    sim.writeFile("image.bin", "QUELT-IMAGE");
    form->Edit1.text = sim.file("image.bin").c_str();

    form->Button2Click();
    form->ButtonCheckClick(nullptr);

    ASSERT_EQ(dialogs.shown.size(), 2u);
    for (const RecordingDialogs::Shown& box : dialogs.shown) {
        EXPECT_EQ(box.text, "no grabber available");
        EXPECT_EQ(box.title, "Error");
    }
    EXPECT_FALSE(form->updateRunning());
}

} // namespace
