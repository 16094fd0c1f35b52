// The keyboard as operators know it: Enter presses the focused button, and the Camera
// field takes typing (the service console's keys are with its other tests).
#include "WindowFixture.h"

#include <QTest>

namespace {

TEST_F(WindowTest, EnterOnAFocusedButtonPressesIt)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool presses;
    } keys[] = {
        {Qt::Key_Return, Qt::NoModifier, true}, {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Space, Qt::NoModifier, true},  {Qt::Key_Return, Qt::ControlModifier, false},
        {Qt::Key_A, Qt::NoModifier, false},
    };
    installCamera("");
    // Before the start-up timer has fired, "Check" answers with a box.
    openWindow();
    auto* check = control<QPushButton>("ButtonCheck");
    for (const auto& entry : keys) {
        dialogs.shown.clear();
        QTest::keyClick(check, entry.key, entry.modifiers);
        EXPECT_EQ(dialogs.shown.size(), entry.presses ? 1u : 0u) << QKeySequence(entry.key).toString().toStdString();
    }

    // Every button of the main window, with the effect that shows it was pressed.
    writeSettings(serviceSettings);
    startWindow();
    dialogs.chosenFile = "chosen.bin";
    QTest::keyClick(control<QPushButton>("Button1"), Qt::Key_Return);
    EXPECT_EQ(text("Edit1"), "chosen.bin");
    QTest::keyClick(control<QPushButton>("Button3"), Qt::Key_Return);
    EXPECT_EQ(dialogs.consolesShown, 1);
    dialogs.shown.clear();
    dialogs.chosenFile.clear();
    QTest::keyClick(control<QPushButton>("ButtonDefpixMap"), Qt::Key_Return);
    EXPECT_EQ(dialogs.askedFilter, ".TXT-file|*.txt") << "the map's file dialog was asked for";
    QTest::keyClick(control<QPushButton>("Button2"), Qt::Key_Return);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "no valid camera found");
}

TEST_F(WindowTest, CameraFieldTakesTyping)
{
    installCamera("");
    startWindow();
    auto* field = control<QLineEdit>("Edit2");
    EXPECT_FALSE(field->isReadOnly());
    field->selectAll();
    QTest::keyClicks(field, "typed");
    EXPECT_EQ(window->form().Edit2.text, "typed");
}

} // namespace
