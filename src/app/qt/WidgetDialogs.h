// The dialog seam on Qt: real message boxes, file-open dialogs and the service console.
#pragma once

#include "Dialogs.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QEventLoop;
class QWidget;

class WidgetDialogs : public Dialogs {
public:
    // beforeShowing lets the window show its latest state behind a modal dialog.
    WidgetDialogs(QWidget* owner, std::function<void()> beforeShowing);

    void message(const String::String& text, const String::String& title, DialogIcon icon) override;
    String::String openFile(const String::String& filter, const String::String& defaultExtension,
                            const String::String& currentFile) override;
    void showConsole(TFormConsole& console) override;
    void waitPainting(uint32_t ms, const std::function<bool()>& finished) override;
    void wakeWaiting() override;

    // "description|pattern|..." as Qt writes it: "description (pattern);;...".
    static QString toolkitFilter(const String::String& filter);

private:
    QWidget* owner;
    std::function<void()> beforeShowing;
    // Lives on the window thread: a wake-up from elsewhere is posted to it.
    QObject waker;
    QEventLoop* waiting = nullptr;
};

QString toQString(const String::String& text);
String::String fromQString(const QString& text);
QStringList toQStringList(const std::vector<String::String>& texts);
