#include "WidgetDialogs.h"

#include "ConsoleWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStringList>
#include <QTimer>

namespace {

// A dialog asks for the operator: while it is shown the cursor is not busy, even in the
// middle of a command that shows a busy cursor.
class NormalCursorWhileShown {
public:
    NormalCursorWhileShown() : busy(QApplication::overrideCursor() != nullptr)
    {
        if (busy)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalCursorWhileShown()
    {
        if (busy)
            QApplication::restoreOverrideCursor();
    }
    NormalCursorWhileShown(const NormalCursorWhileShown&) = delete;
    NormalCursorWhileShown& operator=(const NormalCursorWhileShown&) = delete;

private:
    const bool busy;
};

// Qt sizes a message box to its text and buttons and leaves little room for the title,
// which a window manager then cuts short beside its own buttons. The title is measured
// as title bars draw it, bold, with room for an icon and three buttons and the margins.
void makeRoomForTitle(QMessageBox& box)
{
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int titleBarButton = metrics.height() + 8;
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 4 * titleBarButton + 2 * metrics.height();
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

QString toQString(const String::String& text)
{
    return QString::fromLocal8Bit(text.c_str(), text.length());
}

String::String fromQString(const QString& text)
{
    return text.toLocal8Bit().constData();
}

QStringList toQStringList(const std::vector<String::String>& texts)
{
    QStringList list;
    for (const String::String& text : texts)
        list << toQString(text);
    return list;
}

WidgetDialogs::WidgetDialogs(QWidget* owner, std::function<void()> beforeShowing)
    : owner(owner), beforeShowing(std::move(beforeShowing))
{
}

void WidgetDialogs::message(const String::String& text, const String::String& title, DialogIcon icon)
{
    beforeShowing();
    const NormalCursorWhileShown normalCursor;
    QMessageBox box(icon == DialogIcon::Error ? QMessageBox::Critical : QMessageBox::Information, toQString(title),
                    toQString(text), QMessageBox::Ok, owner);
    makeRoomForTitle(box);
    box.exec();
}

String::String WidgetDialogs::openFile(const String::String& filter, const String::String& defaultExtension,
                                       const String::String& currentFile)
{
    beforeShowing();
    const NormalCursorWhileShown normalCursor;
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Like the original dialog, a name that does not exist (yet) may be chosen.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(toolkitFilter(filter));
    dialog.setDefaultSuffix(toQString(defaultExtension).remove(QStringLiteral("*.")));
    const QFileInfo current(toQString(currentFile));
    if (currentFile.length() > 0 && current.absoluteDir().exists()) {
        dialog.setDirectory(current.absolutePath());
        if (current.isFile())
            dialog.selectFile(current.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return String::String();
    return fromQString(dialog.selectedFiles().front());
}

void WidgetDialogs::showConsole(TFormConsole& console)
{
    beforeShowing();
    const NormalCursorWhileShown normalCursor;
    // The console's boxes belong to it: owned by the main window, a box would raise
    // that over the modal console.
    WidgetDialogs consoleReports(nullptr, beforeShowing);
    ConsoleWindow window(console, consoleReports, owner);
    consoleReports.owner = &window;
    // Modal to the main window only: the Debug Console, a window of its own, stays usable.
    window.setWindowModality(Qt::WindowModal);
    window.exec();
}

void WidgetDialogs::waitPainting(uint32_t ms, const std::function<bool()>& finished)
{
    beforeShowing();
    const QDeadlineTimer deadline(static_cast<qint64>(ms));
    QEventLoop* const outer = waiting;
    while (!(finished && finished()) && !deadline.hasExpired()) {
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &loop, &QEventLoop::quit);
        // Paint, timers and posted events only: a click or key waits for the command to end.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    waiting = outer;
}

void WidgetDialogs::wakeWaiting()
{
    QMetaObject::invokeMethod(
        &waker,
        [this] {
            if (waiting)
                waiting->quit();
        },
        Qt::QueuedConnection);
}

QString WidgetDialogs::toolkitFilter(const String::String& filter)
{
    const QStringList parts = toQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return filters.join(QStringLiteral(";;"));
}
