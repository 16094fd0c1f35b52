// The main window against the camera simulator, found through the real Camera
// Link discovery, in a directory of its own that also holds the settings file.
#pragma once

#include "DFormConsole.h"
#include "Inifile.h"
#include "MainWindow.h"
#include "Platform.h"
#include "sim_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Stands in for the operator at every message box and file dialog.
class RecordingDialogs : public Dialogs {
public:
    struct Shown {
        std::string text;
        std::string title;
        DialogIcon icon;
    };

    void message(const String::String& text, const String::String& title, DialogIcon icon) override
    {
        shown.push_back({text.c_str(), title.c_str(), icon});
    }
    String::String openFile(const String::String& filter, const String::String& defaultExtension,
                            const String::String& currentFile) override
    {
        askedCurrentFile = currentFile.c_str();
        askedFilter = filter.c_str();
        askedExtension = defaultExtension.c_str();
        return chosenFile.c_str();
    }
    // The console is open for as long as operateConsole runs.
    void showConsole(TFormConsole& console) override
    {
        ++consolesShown;
        if (operateConsole)
            operateConsole(console);
    }

    std::vector<Shown> shown;
    std::string chosenFile; // empty: the operator cancels
    std::string askedFilter;
    std::string askedExtension;
    std::string askedCurrentFile;
    int consolesShown = 0;
    std::function<void(TFormConsole&)> operateConsole;
};

// The "Debug Console" window, once something has opened it.
inline QWidget* debugConsole()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == "Debug Console")
            return widget;
    return nullptr;
}

// Every pause passes at once and is noted, unless a test holds the worker at its first one.
class PauseGate {
public:
    static void install()
    {
        takePauses();
        platform::setSleepHook(&PauseGate::pause);
    }
    static void uninstall()
    {
        release();
        platform::setSleepHook(nullptr);
    }
    static void hold()
    {
        std::lock_guard<std::mutex> guard(mutex());
        held() = true;
    }
    static void release()
    {
        {
            std::lock_guard<std::mutex> guard(mutex());
            held() = false;
        }
        changed().notify_all();
    }
    // The pauses asked for since the last call, in order.
    static std::vector<uint32_t> takePauses()
    {
        std::lock_guard<std::mutex> guard(mutex());
        std::vector<uint32_t> taken;
        taken.swap(asked());
        return taken;
    }
    // True once a thread waits at the held gate (within ten seconds).
    static bool waitUntilPaused()
    {
        std::unique_lock<std::mutex> lock(mutex());
        return changed().wait_for(lock, std::chrono::seconds(10), [] { return paused() > 0; });
    }

private:
    static void pause(uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(mutex());
        asked().push_back(ms);
        if (!held())
            return;
        ++paused();
        changed().notify_all();
        // Bounded, so that a test that forgets to release cannot hang.
        changed().wait_for(lock, std::chrono::seconds(30), [] { return !held(); });
        --paused();
    }
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::condition_variable& changed()
    {
        static std::condition_variable instance;
        return instance;
    }
    static bool& held()
    {
        static bool instance = false;
        return instance;
    }
    static std::vector<uint32_t>& asked()
    {
        static std::vector<uint32_t> instance;
        return instance;
    }
    static int& paused()
    {
        static int instance = 0;
        return instance;
    }
};

class WindowTest : public ::testing::Test {
protected:
    static constexpr const char* settingsFile = "LorvexQueltFirmwareUpgrade.ini";
    // A served camera: family "zt", interface suffix "cl" before the first "_".
    static constexpr const char* servedModel = "ZT64000-CL";
    // Shows "Defpix Map" and enables "Console".
    static constexpr const char* serviceSettings = "[Debug]\nService=true\n";
    // Silent reads end after 10 ms instead of a second.
    static constexpr const char* fastSimulator = "timeout_scale=0.01\n";

    void SetUp() override
    {
        previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(sim.path());
        setenv("CLSERIALPATH", sim.path().c_str(), 1);
        PauseGate::install();
    }

    void TearDown() override
    {
        window.reset();
        PauseGate::uninstall();
        std::filesystem::current_path(previousDirectory);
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

    void installCamera(const std::string& portSettings)
    {
        sim.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "[port0]\n" + portSettings);
    }

    void writeSettings(const std::string& text) { sim.writeFile(settingsFile, text); }
    // The settings file as the program reads it back: "[section] key=value ..." in file order.
    std::string savedSettings() const
    {
        INIFile file(sim.file(settingsFile).c_str());
        file.load();
        std::string summary;
        for (int32_t i = 0; i < file.sections.count; ++i) {
            const INIFileSection& section = *file.sections.items[i];
            summary += std::string(summary.empty() ? "[" : " [") + section.name.c_str() + "]";
            for (int32_t j = 0; j < section.entries.count; ++j)
                summary += std::string(" ") + section.entries.items[j]->key.c_str() + "=" +
                           section.entries.items[j]->value.c_str();
        }
        return summary;
    }

    // An image for the served model: it names the model inside.
    std::string writeImage()
    {
        std::string bytes = "QUELT-IMAGE ";
        bytes += servedModel;
        for (int i = 0; i < 3000; ++i)
            bytes += static_cast<char>(i * 7);
        sim.writeFile("image.bin", bytes);
        return sim.file("image.bin");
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

    quelt_test::SimDir sim;
    RecordingDialogs dialogs;
    std::unique_ptr<MainWindow> window;

private:
    std::filesystem::path previousDirectory;
};
