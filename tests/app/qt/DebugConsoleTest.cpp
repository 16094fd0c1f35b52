// The "Debug Console" window: standard output, live and in the colours of the log levels.
#include "Logging.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdio>

namespace {

// The colours the console shows at the first occurrence of text, or nothing.
bool coloursAt(QPlainTextEdit* view, const QString& text, QColor& foreground, QColor& background)
{
    // find gives a null cursor when the text does not occur, which makes this function return
    // false.
    QTextCursor found = view->document()->find(text);
    if (found.isNull())
        return false;
    QTextCursor inside(view->document());
    // A cursor's charFormat is the format of the character just before its position. Placing the
    // cursor one past the start of the match therefore reads the first character of the match
    // itself.
    inside.setPosition(found.selectionStart() + 1);
    foreground = inside.charFormat().foreground().color();
    background = inside.charFormat().background().color();
    return true;
}

TEST_F(WindowTest, ConsoleSettingOpensAWindowShowingStandardOutputInColour)
{
    installCamera("");
    writeSettings("[Debug]\nConsole=True\n");
    openWindow();

    QWidget* console = debugConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    auto* view = console->findChild<QPlainTextEdit*>();
    ASSERT_NE(view, nullptr);

    appLog.log(LogLevel::Error, "DebugConsoleTest.cpp", "ConsoleTest::run", "a red line %d", 1);
    // The line bypasses the logger and is flushed out of the C buffer. The wait below then shows
    // that plain standard output reaches the console too.
    std::printf("written to standard output directly\n");
    std::fflush(stdout);

    QColor foreground;
    QColor background;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->toPlainText().contains("written to standard output directly"); }, 10000));
    ASSERT_TRUE(coloursAt(view, "a red line 1", foreground, background));
    EXPECT_EQ(foreground, QColor(255, 0, 0));
    EXPECT_EQ(background, QColor(0, 0, 0));
    EXPECT_TRUE(view->toPlainText().contains("ERROR DebugConsoleTest.cpp ConsoleTest::run : a red line 1\n"));
    // No raw escape character may reach the shown text; colour appears only as character formats.
    EXPECT_FALSE(view->toPlainText().contains("\033"));
}

TEST_F(WindowTest, NoConsoleWindowWithoutTheSetting)
{
    installCamera("");
    openWindow();
    EXPECT_EQ(debugConsole(), nullptr);
}

} // namespace
