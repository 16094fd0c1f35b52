/*
 * Qt's side of Dialogs: every box, file dialog and console first calls beforeShowing, so the
 * owner's widgets show the current state under the modal window. The text helpers convert both
 * ways through the locale's 8-bit encoding.
 */
#include "WidgetDialogs.h"

#include "ConsoleWindow.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

QString toQString(const String::String& text)
{
    // The length is passed, so the whole String is converted rather than read up to a terminator.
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
    QMessageBox box(icon == DialogIcon::Error ? QMessageBox::Critical : QMessageBox::Information, toQString(title),
                    toQString(text), QMessageBox::Ok, owner);
    box.exec();
}

String::String WidgetDialogs::openFile(const String::String& filter, const String::String& defaultExtension)
{
    beforeShowing();
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Like the original dialog, a name that does not exist (yet) may be chosen.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(toolkitFilter(filter));
    // "*.bin" becomes "bin", the suffix Qt adds when the chosen name has none.
    dialog.setDefaultSuffix(toQString(defaultExtension).remove(QStringLiteral("*.")));
    // Cancel, or an accepted dialog with no file, gives an empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return String::String();
    return fromQString(dialog.selectedFiles().front());
}

void WidgetDialogs::showConsole(TFormConsole& console)
{
    beforeShowing();
    ConsoleWindow window(console, *this, owner);
    window.exec();
}

QString WidgetDialogs::toolkitFilter(const String::String& filter)
{
    // Pairs become Qt filters: "bin-files|*.bin" gives "bin-files (*.bin)". Several pairs are
    // joined by ";;", and an unpaired last part is dropped.
    const QStringList parts = toQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return filters.join(QStringLiteral(";;"));
}
