#include "DFormMain.h"

#include "DFormConsole.h"
#include "DefectPixelMap.h"
#include "Logging.h"
#include "ServiceConsole.h"

#include <algorithm>

TForm1::TForm1(Dialogs& dialogs) : settings(new INIFile(settingsFileName)), dialogs(dialogs)
{
    settings->load();
    if (debugSwitch("Console"))
        openDebugConsole();
    // Service staff reach the two service commands through the settings only.
    if (debugSwitch("Service")) {
        ButtonDefpixMap.visible = true;
        Button3.enabled = true;
    }
}

TForm1::~TForm1()
{
    FormDestroy();
}

void TForm1::FormCreate()
{
    Label1.caption = "";
    Label4.caption = "";
    Edit2.text = "";
    Edit1.text = INIFileSection::getValue(settings->getSection("Recent"), "LastFileOpen");
}

void TForm1::TimerStartupTimer()
{
    TimerStartup.enabled = false;
    serialContainer.reset(new ClSerialContainer());
    const String::String lastPort = INIFileSection::getValue(settings->getSection("Recent"), "LastPort");
    int32_t remembered = 0;
    ComboBox1.items.clear();
    const ClSerialPortVector& ports = serialContainer->ports;
    for (int32_t i = 0; i < ports.count; ++i) {
        const String::String name = ports.items[i]->getName();
        if (name == lastPort)
            remembered = i;
        ComboBox1.items.push_back(name);
    }
    ComboBox1.itemIndex = ComboBox1.items.empty() ? -1 : remembered;
    ButtonCheckClick(&TimerStartup);
}

void TForm1::Timer1Timer()
{
    QueltFirmwareUpdate* job = update.firmwareUpdate;
    if (!job)
        return;
    const double progress = job->getProgress();
    Label1.caption = job->getStatusText();
    // Anything outside 0 to 100 (or not a number) must not reach the bar.
    ProgressBar1.position = static_cast<int32_t>(progress >= 0.0 ? std::min(progress, 100.0) : 0.0);
    Label4.caption = String::Printf("%.1lf%%", progress);
    if (updateRunning())
        return;
    const String::String result = job->getStatusText();
    endUpdateJob();
    if (result == "done") {
        Shape1.brushColor = StatusColour::Green;
        dialogs.message(result, "Info", DialogIcon::Information);
    } else {
        Shape1.brushColor = StatusColour::Red;
        dialogs.message(result, "Error", DialogIcon::Error);
    }
}

void TForm1::Button1Click()
{
    const String::String chosen = dialogs.openFile(binFileFilter, binFileExtension, Edit1.text);
    if (chosen.length() > 0)
        Edit1.text = chosen;
}

void TForm1::Button2Click()
{
    // No port to take, or the job of an update still exists: nothing to do.
    if (!portAt(serialContainer.get(), ComboBox1.itemIndex) || update.firmwareUpdate)
        return;
    Shape1.brushColor = StatusColour::Yellow;
    CameraIdentity identity;
    QueltFirmwareUpdate* job = nullptr;
    const CommandOutcome outcome =
        CameraCommands::prepareUpdate(serialContainer.get(), ComboBox1.itemIndex, Edit1.text, identity, job);
    if (outcome != CommandOutcome::Done) {
        Shape1.brushColor = StatusColour::Red;
        showError(commandMessage(outcome));
        return;
    }
    Edit2.text = identity.updateText();
    update.firmwareUpdate = job;
    updateWorker = startUpdateThread(update);
}

void TForm1::ButtonCheckClick(const void* sender)
{
    // The job owns the port's connection until its worker has ended.
    if (update.firmwareUpdate)
        return;
    CameraIdentity identity;
    const CommandOutcome outcome = CameraCommands::check(serialContainer.get(), ComboBox1.itemIndex, identity);
    if (outcome == CommandOutcome::Done) {
        Edit2.text = identity.checkText();
        checkedPort = ComboBox1.itemIndex;
        return;
    }
    // The camera read on this port may just have missed a reply; that of another port is not here.
    if (checkedPort != ComboBox1.itemIndex) {
        Edit2.text = "";
        checkedPort = -1;
    }
    if (sender != &TimerStartup)
        showError(commandMessage(outcome));
}

void TForm1::ComboBox1Change()
{
    // The field names the camera of the port it was read on; while an update runs it
    // names the camera being updated.
    if (!update.firmwareUpdate)
        Edit2.text = "";
}

void TForm1::ButtonDefpixMapClick()
{
    if (!serialContainer) {
        showError("No camera connected");
        return;
    }
    if (update.firmwareUpdate) {
        showError("Upgrade in progress");
        return;
    }
    ClSerialPort* port = portAt(serialContainer.get(), ComboBox1.itemIndex);
    if (!port) {
        showError("No camera connected");
        return;
    }
    Shape1.brushColor = StatusColour::Yellow;
    const DefectMapOutcome outcome = DefectPixelMapUpload::run(
        *port, [this] { return dialogs.openFile(mapFileFilter, mapFileExtension, String::String()); });
    if (outcome == DefectMapOutcome::Done)
        dialogs.message(defectMapMessage(outcome), "Info", DialogIcon::Information);
    else if (outcome != DefectMapOutcome::Cancelled)
        showError(defectMapMessage(outcome));
}

void TForm1::Button3Click()
{
    if (update.firmwareUpdate)
        return;
    ClSerialPort* port = portAt(serialContainer.get(), ComboBox1.itemIndex);
    if (!port)
        return;
    Shape1.brushColor = StatusColour::Yellow;
    // The port stays open when the console closes: its next open closes it first.
    try {
        ServiceConsole::openPort(*port);
        openDebugConsole();
        TFormConsole console(*port, *settings);
        dialogs.showConsole(console);
    } catch (...) {
        // A port that cannot be opened or configured ends the command without a word.
    }
}

void TForm1::FormCloseQuery(bool& canClose)
{
    if (updateRunning())
        canClose = false;
}

void TForm1::FormDestroy()
{
    if (destroyed)
        return;
    destroyed = true;
    endUpdateJob();
    serialContainer.reset();
    INIFileSection* recent = settings->getOrAddSection("Recent");
    recent->setValue("LastFileOpen", Edit1.text);
    recent->setValue("LastPort", ComboBox1.text());
    settings->save();
    settings.reset();
}

void TForm1::endUpdateJob()
{
    if (updateWorker.joinable())
        updateWorker.join();
    delete update.firmwareUpdate;
    update.firmwareUpdate = nullptr;
}

void TForm1::showError(const char* text)
{
    dialogs.message(text, "Error", DialogIcon::Error);
}

bool TForm1::debugSwitch(const char* key)
{
    return INIFileSection::getValue(settings->getSection("Debug"), key).toLowerCase() == "true";
}
