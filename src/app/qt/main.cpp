#include "MainWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // What escapes the window is shown the toolkit's way; the program still ends normally.
    QString failure;
    try {
        MainWindow window;
        window.show();
        application.exec();
        return 0;
    } catch (const std::exception& thrown) {
        failure = QString::fromLocal8Bit(thrown.what());
    } catch (...) {
    }
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), failure);
    return 0;
}
