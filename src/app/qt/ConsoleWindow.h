// TFormConsole on Qt Widgets: the service console's controls, its timer while it is
// shown, and the handlers' failures reported without closing the console.
#pragma once

#include "DFormConsole.h"
#include "Dialogs.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class ConsoleWindow : public QDialog {
public:
    // reports shows what escapes a handler; owner is the main window.
    ConsoleWindow(TFormConsole& logic, Dialogs& reports, QWidget* owner);

    void runHandler(const std::function<void(TFormConsole&)>& handler);
    void showState();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void connectEvents();
    // The designed size is the whole window's, frame included; where the designed
    // place is not whole on the screen, the least move brings it there.
    void placeWholeWindow();

    TFormConsole& logic;
    Dialogs& reports;

    QTimer* timer1 = nullptr;
    QComboBox* comboBox1 = nullptr;
    QPushButton* button1 = nullptr;
    QPushButton* button3 = nullptr;
    QPushButton* button2 = nullptr;
    QPlainTextEdit* memo1 = nullptr;
    QPushButton* button4 = nullptr;
};
