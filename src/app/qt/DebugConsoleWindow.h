// The "Debug Console" on Linux: a window that shows the process's standard
// output live, coloured as the platform's console colour sequences say.
#pragma once

#include "AnsiColourText.h"
#include "Platform.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;

class DebugConsoleWindow : public QWidget {
public:
    // From now on openDebugConsole shows the console, made the first time beside owner.
    // A window of its own, not the owner's child, so that it is not kept above the owner.
    static void installOpener(QWidget* owner);
    // Closes the console and deletes it.
    static void removeOpener();

    DebugConsoleWindow();
    ~DebugConsoleWindow() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void open();
    void placeBeside(QWidget* mainWindow);
    void append(const std::vector<AnsiColourRun>& runs);

    QPlainTextEdit* view;
    AnsiColourText decoder; // used on the window thread only
    std::unique_ptr<platform::StandardOutputCapture> capture;
};
