// The service console and the Debug Console on screens of every size: whole on the screen
// the main window is on, and the Debug Console beside the main window where there is room.
#include "ConsoleWindow.h"
#include "WindowFixture.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

QScreen* screenNamed(const char* name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name))
            return screen;
    return nullptr;
}

TEST_F(WindowTest, ExtraWindowsStandWholeOnTheMainWindowsScreen)
{
    // The test screens stand side by side (offscreen-screens.json); the main window is
    // centred on each in turn. The offscreen platform frames a shown window with 2 pixels
    // on each side: the main window is 553 x 274 outside, and the Debug Console's
    // 720 x 400 inside wants 724 x 404.
    const struct {
        const char* screen;
        QRect console;
        QRect debugConsole;
        bool besideMainWindow;
        // The service console covers neither window: it stands right above the main window,
        // 217 pixels above its top at (height - 274) / 2. The smaller screens have no such room.
        bool consoleClear;
    } cases[] = {
        {"1920x1080", {780, 186, 547, 217}, {683, 677, 724, 403}, true, true},
        {"1024x768", {2397, 30, 547, 217}, {2155, 521, 724, 247}, true, true},
        {"1280x1024", {3677, 158, 547, 217}, {3307, 649, 724, 375}, true, true},
        {"800x600", {4477, 0, 547, 217}, {4300, 437, 724, 163}, true, false},
        {"640x480", {5117, 0, 547, 217}, {5024, 76, 640, 404}, false, false},
    };
    writeSettings(serviceSettings);
    installCamera("");
    for (const auto& entry : cases) {
        QScreen* screen = screenNamed(entry.screen);
        ASSERT_NE(screen, nullptr) << entry.screen << ": the test runs on the offscreen screens of its own";
        startWindow();
        window->show();
        window->move(window->pos() + screen->geometry().center() - window->frameGeometry().center());
        QRect console;
        dialogs.operateConsole = [&](TFormConsole& form) {
            ConsoleWindow shown(form, dialogs, window.get());
            shown.show();
            console = shown.frameGeometry();
        };
        clickButton("Button3");

        const QRect area = screen->availableGeometry();
        EXPECT_EQ(console, entry.console) << entry.screen;
        EXPECT_TRUE(area.contains(console)) << entry.screen;
        QWidget* debug = debugConsole();
        ASSERT_NE(debug, nullptr) << entry.screen;
        EXPECT_EQ(debug->frameGeometry(), entry.debugConsole) << entry.screen;
        EXPECT_TRUE(area.contains(debug->frameGeometry())) << entry.screen;
        EXPECT_EQ(!debug->frameGeometry().intersects(window->frameGeometry()), entry.besideMainWindow) << entry.screen;
        EXPECT_EQ(!console.intersects(window->frameGeometry()) && !console.intersects(debug->frameGeometry()),
                  entry.consoleClear)
            << entry.screen;
        window.reset();
        EXPECT_EQ(debugConsole(), nullptr) << entry.screen << ": it goes with the main window";
    }
}

TEST_F(WindowTest, DebugConsoleOpenedAtStartStandsBesideTheCentredWindow)
{
    installCamera("");
    writeSettings("[Debug]\nConsole=true\n");
    openWindow();
    QWidget* debug = debugConsole();
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(window->frameGeometry(), QRect(685, 405, 549, 270)) << "centred on the primary screen";
    EXPECT_EQ(debug->frameGeometry(), QRect(685, 675, 724, 404));
    EXPECT_EQ(debug->parentWidget(), nullptr) << "a window of its own, not held above the main window";

    // Shown, the main window has its frame (2 pixels on each side here), and the console moves clear of it.
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frameGeometry(), QRect(685, 405, 553, 274));
    EXPECT_EQ(debug->frameGeometry(), QRect(685, 1, 724, 404)) << "above: whole there, not below";

    // Opened again, it stays where the operator put it.
    debug->move(10, 20);
    platform::openDebugConsole();
    EXPECT_EQ(debug->pos(), QPoint(10, 20));
}

} // namespace
