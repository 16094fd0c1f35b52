/*
 * Keeps at most one console window for the process, made on the first open after installOpener has
 * registered open with the platform. The constructor makes standard output unbuffered and captures
 * it. Each captured chunk is copied and posted to the window's thread, where the decoder splits it
 * into coloured runs that append adds at the end of a read-only view.
 */
#include "DebugConsoleWindow.h"

#include <QColor>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

namespace {

// QPointer turns null once its widget is destroyed, so open never touches a deleted owner or
// console, and it makes a new console after the old one is gone.
QPointer<QWidget> consoleOwner;
QPointer<DebugConsoleWindow> console;

// The colours of a Windows console, in ANSI order.
const QColor consoleColours[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
constexpr int defaultForeground = 7;
constexpr int defaultBackground = 0;
// A console that runs for days must not grow without end.
constexpr int keptLines = 10000;

// Colours outside 0..15, such as -1, take the fallback: colourOf(-1, 7) gives 192,192,192.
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
    consoleOwner = nullptr;
}

// Does nothing until an owner is installed. Closing the console only hides it, so a later open
// shows the same window with its text.
void DebugConsoleWindow::open()
{
    if (!consoleOwner)
        return;
    if (!console)
        console = new DebugConsoleWindow(consoleOwner);
    console->show();
    console->raise();
}

DebugConsoleWindow::DebugConsoleWindow(QWidget* owner) : QWidget(owner, Qt::Window), view(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("DebugConsole"));
    setWindowTitle(QStringLiteral("Debug Console"));
    // Closing it hides it; only the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(720, 400);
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
    // The callback may run off the window thread, and its data need not outlive the call, so the
    // bytes are copied into the queued call; the decoder is only used there.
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

void DebugConsoleWindow::append(const std::vector<AnsiColourRun>& runs)
{
    QScrollBar* scroll = view->verticalScrollBar();
    // Read before inserting: the view keeps up with new text only when it was already at the
    // bottom, so an operator reading older lines is not pulled away.
    const bool following = scroll->value() == scroll->maximum();
    // A cursor of its own, so the operator's selection in the view does not move.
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
