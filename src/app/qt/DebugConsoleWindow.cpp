#include "DebugConsoleWindow.h"

#include "WidgetControls.h"

#include <QColor>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

namespace {

QPointer<QWidget> consoleOwner;
QPointer<DebugConsoleWindow> console;

// The colours of a Windows console, in ANSI order.
const QColor consoleColours[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};
constexpr int defaultForeground = 7;
constexpr int defaultBackground = 0;
// A console that runs for days must not grow without end.
constexpr int keptLines = 10000;
// Its size where the screen allows, and the least that is still worth a place of its own.
const QSize wantedSize(720, 400);
const QSize smallestUsefulSize(240, 120);

const QColor& colourOf(int8_t colour, int fallback)
{
    return consoleColours[colour >= 0 && colour < 16 ? colour : fallback];
}

} // namespace

void DebugConsoleWindow::installOpener(QWidget* owner)
{
    consoleOwner = owner;
    platform::setDebugConsoleOpener(&DebugConsoleWindow::open);
}

void DebugConsoleWindow::removeOpener()
{
    platform::setDebugConsoleOpener(nullptr);
    platform::closeDebugConsole();
    consoleOwner = nullptr;
    delete console;
}

void DebugConsoleWindow::open()
{
    if (!consoleOwner)
        return;
    if (!console) {
        console = new DebugConsoleWindow();
        // Made on the platform first, so that its frame counts in its place where it is known.
        console->winId();
        console->placeBeside(consoleOwner);
    }
    // Shown again where the operator left it, and not raised: it has a place of its own.
    console->show();
}

DebugConsoleWindow::DebugConsoleWindow() : QWidget(nullptr, Qt::Window), view(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("DebugConsole"));
    setWindowTitle(QStringLiteral("Debug Console"));
    // Closing it hides it; only the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(wantedSize);
    view->setReadOnly(true);
    view->setMaximumBlockCount(keptLines);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette colours = view->palette();
    colours.setColor(QPalette::Base, consoleColours[defaultBackground]);
    colours.setColor(QPalette::Text, consoleColours[defaultForeground]);
    view->setPalette(colours);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    // Lines must reach the window as they are written, not when a buffer fills.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    capture = platform::captureStandardOutput([this](const char* data, size_t size) {
        QMetaObject::invokeMethod(
            this, [this, bytes = std::string(data, size)] { append(decoder.decode(bytes.data(), bytes.size())); },
            Qt::QueuedConnection);
    });
}

DebugConsoleWindow::~DebugConsoleWindow()
{
    // No reader may call back into a half-destroyed window.
    capture.reset();
}

void DebugConsoleWindow::placeBeside(QWidget* mainWindow)
{
    // The size is the inside's; a window manager's frame may only come when it is shown.
    const QSize frame = frameGeometry().size() - size();
    const QSize wanted = wantedSize + frame;
    const QSize smallest = smallestUsefulSize + frame;
    setOuterRect(this, ::placeBeside(wanted.width(), wanted.height(), outerRect(mainWindow), availableArea(mainWindow),
                                     smallest.width(), smallest.height()));
    // Opened at start-up, before the main window is shown, it stands beside the main
    // window without its frame (a title bar, say): it follows the main window into its
    // frame until the main window is first active.
    if (!mainWindow->isVisible())
        mainWindow->installEventFilter(this);
}

bool DebugConsoleWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* mainWindow = qobject_cast<QWidget*>(watched);
    if (!mainWindow)
        return false;
    if (event->type() == QEvent::WindowActivate)
        mainWindow->removeEventFilter(this);
    else if (event->type() == QEvent::Move)
        // Once the move is done: its frame may be told after the move itself.
        QTimer::singleShot(0, this, [this, moved = QPointer<QWidget>(mainWindow)] {
            if (moved)
                placeBeside(moved);
        });
    return false;
}

void DebugConsoleWindow::append(const std::vector<AnsiColourRun>& runs)
{
    QScrollBar* scroll = view->verticalScrollBar();
    const bool following = scroll->value() == scroll->maximum();
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    for (const AnsiColourRun& run : runs) {
        QTextCharFormat format;
        format.setForeground(colourOf(run.foreground, defaultForeground));
        format.setBackground(colourOf(run.background, defaultBackground));
        cursor.insertText(QString::fromLocal8Bit(run.text.data(), static_cast<qsizetype>(run.text.size())), format);
    }
    if (following)
        scroll->setValue(scroll->maximum());
}
