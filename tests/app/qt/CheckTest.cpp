// "Check": the camera's identity, or one error box saying why not.
#include "WindowFixture.h"

namespace {

TEST_F(WindowTest, CheckExplainsEachFailureInOneErrorBox)
{
    const struct {
        const char* library; // nullptr: pressed before the start-up timer has fired
        const char* message;
    } cases[] = {
        {nullptr, "no grabber available"},
        {"ports=0\n", "no grabber available"},
        {"[port0]\ncamera=silent\n", "no camera found"},
        {"[port0]\nerror.A490=always\n", "can not establish connection to camera"},
        {"[port0]\nerror.A500=always\n", "can not establish connection to camera"},
        {"[port0]\nbaud_fail_at=all\n", "can not establish connection to camera"},
    };
    for (const auto& entry : cases) {
        const std::string name = entry.library ? entry.library : "before start-up";
        quelt_test::SimDir directory;
        openOnSimulator(directory, entry.library);
        dialogs.shown.clear();

        clickButton("ButtonCheck");

        ASSERT_EQ(dialogs.shown.size(), 1u) << name;
        EXPECT_EQ(dialogs.shown[0].text, entry.message) << name;
        EXPECT_EQ(dialogs.shown[0].title, "Error") << name;
        EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error) << name;
        EXPECT_EQ(text("Edit2"), "") << name;
        window.reset();
    }
}

TEST_F(WindowTest, CheckShowsIdentityEvenAfterAFirstErrorReply)
{
    installCamera("model=VAM1024-CL\nserial=\nfirmware=0.9\nerror.A490=first\n");
    // The quiet check at start-up meets the error reply on its first read.
    startWindow();
    // An empty serial number leaves two blanks between SN and Firmware.
    EXPECT_EQ(text("Edit2"), "VAM1024-CL SN  Firmware 0.9");
    window->form().Edit2.text = "";
    clickButton("ButtonCheck");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(text("Edit2"), "VAM1024-CL SN  Firmware 0.9");
}

TEST_F(WindowTest, FailedCheckKeepsTheEarlierIdentity)
{
    // Only a camera read on the port being checked may stay named after a failed check.
    const struct {
        const char* what;
        int port;
        const char* message;
        const char* field;
    } cases[] = {
        {"the same port", 0, "can not establish connection to camera", "PIO300-CL SN 7 Firmware 1"},
        {"another port", 1, "no camera found", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The start-up check flushes port 0 first; the second flush fails.
        quelt_test::SimDir directory;
        openOnSimulator(directory, "ports=2\n[port0]\nmodel=PIO300-CL\nserial=7\nfirmware=1\nflush_fail_at=2\n"
                                   "[port1]\ncamera=silent\n");
        ASSERT_EQ(text("Edit2"), "PIO300-CL SN 7 Firmware 1");

        control<QComboBox>("ComboBox1")->setCurrentIndex(c.port);
        clickButton("ButtonCheck");

        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.message);
        EXPECT_EQ(text("Edit2"), c.field);
        window.reset();
        dialogs.shown.clear();
    }
}

} // namespace
