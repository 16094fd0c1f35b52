// The Camera field names only the camera on the selected port, from the start of its text.
#include "WindowFixture.h"

#include <QTest>

namespace {

const char* const twoPorts = "ports=2\n[port0]\nmodel=PIO300-CL\nserial=7\nfirmware=1\n[port1]\ncamera=silent\n";

TEST_F(WindowTest, LongIdentityShowsFromItsStart)
{
    const std::string longSerial(90, '4');
    installCamera(std::string("model=ZT64000-CL\nserial=") + longSerial + "\nfirmware=2.4.1\n");
    startWindow();
    auto* field = control<QLineEdit>("Edit2");
    ASSERT_EQ(text("Edit2"), "ZT64000-CL SN " + longSerial + " Firmware 2.4.1");
    EXPECT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << "the text must not fit";
    EXPECT_EQ(field->cursorPosition(), 0);
    // The model name is where the field starts to draw.
    EXPECT_LT(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(),
              field->fontMetrics().averageCharWidth() * 2);

    // Typing is left where the operator types.
    field->setCursorPosition(field->text().size());
    QTest::keyClicks(field, "!");
    window->showState();
    EXPECT_EQ(field->cursorPosition(), field->text().size());
}

TEST_F(WindowTest, ChoosingAnotherPortClearsTheCameraField)
{
    sim.install("clsersim.so", std::string(fastSimulator) + twoPorts);
    startWindow();
    ASSERT_EQ(text("Edit2"), "PIO300-CL SN 7 Firmware 1");

    control<QComboBox>("ComboBox1")->setCurrentIndex(1);
    EXPECT_EQ(text("Edit2"), "");
    EXPECT_EQ(window->form().Edit2.text, "") << "the logic, not only the widget";

    control<QComboBox>("ComboBox1")->setCurrentIndex(0);
    clickButton("ButtonCheck");
    EXPECT_EQ(text("Edit2"), "PIO300-CL SN 7 Firmware 1");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowTest, QuietFailedCheckClearsTheCameraFieldToo)
{
    sim.install("clsersim.so", std::string(fastSimulator) + twoPorts);
    startWindow();
    // What was typed into the field is not a camera either.
    window->form().Edit2.text = "typed by hand";
    window->form().ComboBox1.itemIndex = 1;
    window->runHandler([](TForm1& form) { form.ButtonCheckClick(&form.TimerStartup); });
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(text("Edit2"), "");
}

TEST_F(WindowTest, PortChangeDuringAnUpdateKeepsTheCameraBeingUpdated)
{
    sim.install("clsersim.so", std::string(fastSimulator) + "ports=2\n[port0]\nmodel=" + servedModel +
                                   "\nserial=S9\nfirmware=1.2\ndevice_info=rev B\n[port1]\ncamera=silent\n");
    const std::string image = writeImage();
    startWindow();
    PauseGate::hold();
    dialogs.chosenFile = image;
    clickButton("Button1");
    clickButton("Button2");
    ASSERT_TRUE(PauseGate::waitUntilPaused());

    control<QComboBox>("ComboBox1")->setCurrentIndex(1);
    EXPECT_EQ(text("Edit2"), "ZT64000-CL SN S9 Firmware 1.2 rev B");
    PauseGate::release();
    tickUntilUpdateEnds();
    // Once the update is over the field follows the selected port again.
    EXPECT_EQ(text("Edit2"), "");
}

} // namespace
