// What the window tests of every toolkit binding share: a stand-in for the operator
// at the message boxes and file dialogs, a gate over the program's pauses, and a
// working directory holding the camera simulator and the settings file.
#pragma once

#include "DFormConsole.h"
#include "Dialogs.h"
#include "Inifile.h"
#include "Platform.h"
#include "SimDir.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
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

    // A pause ends at once; a wait for work beside the window thread lasts until that is done.
    void waitPainting(uint32_t ms, const std::function<bool()>& finished) override
    {
        if (!finished)
            pauses.push_back(ms);
        if (duringWait)
            duringWait();
        if (!finished)
            return;
        ++workWaits;
        std::unique_lock<std::mutex> lock(wakeMutex);
        woken.wait_for(lock, std::chrono::milliseconds(ms), finished);
    }
    void wakeWaiting() override
    {
        // Taken and released so that a waiter between its finished() and its wait cannot miss the call.
        {
            const std::lock_guard<std::mutex> guard(wakeMutex);
        }
        woken.notify_all();
    }

    std::vector<Shown> shown;
    std::vector<uint32_t> pauses; // the window thread's waits of a fixed length, in order
    int workWaits = 0;            // the waits for work done beside the window thread
    std::function<void()> duringWait;
    std::string chosenFile; // empty: the operator cancels
    std::string askedFilter;
    std::string askedExtension;
    std::string askedCurrentFile;
    int consolesShown = 0;
    std::function<void(TFormConsole&)> operateConsole;

private:
    std::mutex wakeMutex;
    std::condition_variable woken;
};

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

// The test runs in the simulator's directory, which also holds the settings and the log.
class WindowTestFolder : public ::testing::Test {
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
        PauseGate::install();
    }

    void TearDown() override
    {
        PauseGate::uninstall();
        std::filesystem::current_path(previousDirectory);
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

    quelt_test::SimDir sim;
    RecordingDialogs dialogs;

private:
    std::filesystem::path previousDirectory;
};
