// The main window against the camera simulator, found through the real Camera
// Link discovery, in a directory of its own that also holds the settings file.
#pragma once

#include "MainWindow.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// The "Debug Console" window, once something has opened it.
inline QWidget* debugConsole()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == "Debug Console")
            return widget;
    return nullptr;
}

class WindowTest : public WindowTestFolder {
protected:
    void SetUp() override
    {
        WindowTestFolder::SetUp();
        setenv("CLSERIALPATH", sim.path().c_str(), 1);
    }

    void TearDown() override
    {
        window.reset();
        WindowTestFolder::TearDown();
    }

    // Points the program at a simulator directory of the test's own and shows the window;
    // without library settings the start-up timer has not fired yet.
    void openOnSimulator(quelt_test::SimDir& directory, const char* library)
    {
        setenv("CLSERIALPATH", directory.path().c_str(), 1);
        directory.install(quelt_test::kSimLibrary, std::string(fastSimulator) + (library ? library : ""));
        if (library)
            startWindow();
        else
            openWindow();
    }

    MainWindow& openWindow()
    {
        window = std::make_unique<MainWindow>(&dialogs);
        return *window;
    }

    // The window after its start-up timer has fired.
    MainWindow& startWindow()
    {
        openWindow();
        window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
        return *window;
    }

    // Ticks Timer1 until the job is gone, as the window does every 250 ms.
    void tickUntilUpdateEnds()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (window->form().firmwareUpdate() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            window->runHandler([](TForm1& form) { form.Timer1Timer(); });
        }
        ASSERT_EQ(window->form().firmwareUpdate(), nullptr) << "the update did not end";
    }

    template <class Control>
    Control* control(const char* name)
    {
        auto* found = window->findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::string text(const char* name)
    {
        if (auto* edit = window->findChild<QLineEdit*>(QString::fromLatin1(name)))
            return edit->text().toStdString();
        if (auto* label = window->findChild<QLabel*>(QString::fromLatin1(name)))
            return label->text().toStdString();
        ADD_FAILURE() << "no text control " << name;
        return "";
    }

    QColor statusColour() { return control<QFrame>("Shape1")->palette().color(QPalette::Window); }

    void clickButton(const char* name) { control<QPushButton>(name)->click(); }

    std::unique_ptr<MainWindow> window;
};
