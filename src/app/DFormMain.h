// The main window's logic, free of any window toolkit: the handlers of TForm1 and
// the state of its controls as plain values, which a toolkit binding shows.
#pragma once

#include "CameraCommands.h"
#include "ControlState.h"
#include "Dialogs.h"
#include "Inifile.h"
#include "Product.h"
#include "QueltFirmwareUpdate.h"
#include "Stringcls.h"
#include "UpdateRun.h"

#include <cstdint>
#include <memory>

class TForm1 {
public:
    static constexpr const char* caption = "Lorvex Quelt Firmware Upgrade " QUELT_VERSION;
    static constexpr const char* binFileFilter = "bin-files|*.bin";
    static constexpr const char* binFileExtension = "*.bin";
    static constexpr const char* mapFileFilter = ".TXT-file|*.txt";
    static constexpr const char* mapFileExtension = "*.txt";

    // Loads the settings, opens the debug console when they ask for it and, with
    // "Debug"/"Service" true, makes the two service commands reachable.
    explicit TForm1(Dialogs& dialogs);
    // Runs FormDestroy when the binding has not.
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void FormCreate();
    void TimerStartupTimer();
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    // Quiet (no message boxes) when the sender is TimerStartup. A failed check
    // leaves the camera field as it is when it names the camera of the same port,
    // and clears it otherwise.
    void ButtonCheckClick(const void* sender);
    // The operator chose another port (ComboBox1.itemIndex holds it): the camera
    // field no longer names that port's camera.
    void ComboBox1Change();
    // "Defpix Map": uploads a defect pixel map file into the camera.
    void ButtonDefpixMapClick();
    // "Console": opens the service console on the selected port.
    void Button3Click();
    void FormCloseQuery(bool& canClose);
    // Saves the settings and releases everything the window owns; runs once.
    void FormDestroy();

    // True from the start of an update until its run (worker, confirmation, record) has finished.
    bool updateRunning() const { return updateRun && !updateRun->finished(); }
    // True while a command that talks to the camera on the window thread runs; the window
    // keeps painting meanwhile, but no other command starts and the window does not close.
    bool commandHolding() const { return holding; }
    QueltFirmwareUpdate* firmwareUpdate() const { return updateRun ? updateRun->job(0) : nullptr; }

    TimerState Timer1{250};
    LabelState Label1{"Label1"};
    ProgressBarState ProgressBar1;
    EditState Edit1{"Edit1"};
    ComboBoxState ComboBox1;
    LabelState Label4{"Label4"};
    EditState Edit2{"Edit2"};
    TimerState TimerStartup{1000, true, true};
    ShapeState Shape1;
    ButtonState Button3{true, false};
    ButtonState ButtonDefpixMap{false, true};

    std::unique_ptr<INIFile> settings;
    std::unique_ptr<ClSerialContainer> serialContainer;

private:
    // The one-port run "Update" starts, as the settings ask for it.
    UpdateRunSettings updateSettings() const;
    // The update's result: the camera field, the colour and the message box.
    void showUpdateResult(const PortOutcome& outcome);
    void showError(const char* text);
    // The check, run beside the window thread while that waits keeping the window painted.
    CommandOutcome checkKeepingPainted(CameraIdentity& identity);
    // True when the "Debug" setting key reads "true" in any letter case.
    bool debugSwitch(const char* key);

    Dialogs& dialogs;
    // The update from "Update" until the tick that shows its result; its job, the worker's
    // marker and the record are the run's.
    std::unique_ptr<UpdateRun> updateRun;
    // The port the update runs on.
    int32_t updatedPosition = -1;
    bool destroyed = false;
    // The port whose camera the last successful check named; -1 for none.
    int32_t checkedPort = -1;
    bool holding = false;
};
