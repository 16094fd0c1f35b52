// TForm1 on Qt Widgets: builds the controls, hands their events to the window
// logic and shows the control state the logic leaves behind.
#pragma once

#include "DFormMain.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class WidgetDialogs;

class MainWindow : public QWidget {
public:
    // Without dialogs of the caller's, real message boxes and file dialogs are shown.
    explicit MainWindow(Dialogs* dialogs = nullptr);
    ~MainWindow() override;

    TForm1& form() { return *logic; }

    // Runs one handler and shows the state it left; what escapes a handler is
    // reported in a message box and the program goes on.
    void runHandler(const std::function<void(TForm1&)>& handler);
    // Copies the logic's control state into the widgets.
    void showState();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Centred on the screen, whole on it.
    void placeCentred();
    void buildControls();
    void connectEvents();

    std::unique_ptr<WidgetDialogs> ownDialogs;
    Dialogs* dialogs = nullptr;
    std::unique_ptr<TForm1> logic;

    QTimer* timer1 = nullptr;
    QLabel* label1 = nullptr;
    QProgressBar* progressBar1 = nullptr;
    QLineEdit* edit1 = nullptr;
    QPushButton* button1 = nullptr;
    QPushButton* button2 = nullptr;
    QComboBox* comboBox1 = nullptr;
    QLabel* label4 = nullptr;
    QLineEdit* edit2 = nullptr;
    QPushButton* buttonCheck = nullptr;
    QTimer* timerStartup = nullptr;
    QFrame* shape1 = nullptr;
    QPushButton* button3 = nullptr;
    QPushButton* buttonDefpixMap = nullptr;
};
