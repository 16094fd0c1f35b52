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
    // From now on openDebugConsole shows (and first makes) a console owned by owner.
    static void installOpener(QWidget* owner);
    static void removeOpener();

    explicit DebugConsoleWindow(QWidget* owner);
    ~DebugConsoleWindow() override;

private:
    static void open();
    void append(const std::vector<AnsiColourRun>& runs);

    QPlainTextEdit* view;
    AnsiColourText decoder; // used on the window thread only
    std::unique_ptr<platform::StandardOutputCapture> capture;
};
