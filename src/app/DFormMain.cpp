#include "DFormMain.h"

#include "DFormConsole.h"
#include "DefectPixelMap.h"
#include "Logging.h"
#include "ServiceConsole.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The check ends on its own, each read having its timeout; past this the window stops
// painting until it has.
constexpr uint32_t checkPaintedWaitMs = 60000;

// Marks the window as held by a command for as long as it runs.
class Hold {
public:
    explicit Hold(bool& holding) : holding(holding) { holding = true; }
    ~Hold() { holding = false; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    bool& holding;
};

} // namespace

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
    if (holding)
        return;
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
    if (!updateRun)
        return;
    const QueltFirmwareUpdate* job = updateRun->job(0);
    const double progress = job->getProgress();
    Label1.caption = job->getStatusText();
    // Anything outside 0 to 100 (or not a number) must not reach the bar.
    ProgressBar1.position = static_cast<int32_t>(progress >= 0.0 ? std::min(progress, 100.0) : 0.0);
    Label4.caption = String::Printf("%.1lf%%", progress);
    // The status and progress come from the job itself; the events only say when the run is over.
    std::vector<RunEvent> events;
    updateRun->takeEvents(events, 0);
    if (!updateRun->finished())
        return;
    const PortOutcome outcome = updateRun->outcomes().front();
    updateRun.reset();
    showUpdateResult(outcome);
}

void TForm1::showUpdateResult(const PortOutcome& outcome)
{
    // Confirmed or not, the field shows the camera that answered after the restart.
    if (outcome.afterRead) {
        Edit2.text = outcome.after.checkText();
        appLog.log(LogLevel::Info, "DFormMain", "TForm1::Timer1Timer", "firmware %s -> %s",
                   outcome.identity.firmwareVersion.c_str(), outcome.after.firmwareVersion.c_str());
    } else if (outcome.confirm != ConfirmResult::NotAsked) {
        // A camera that did not answer after its restart must not stay named.
        Edit2.text = "";
    }
    // The field names the camera of the selected port, and another port was chosen meanwhile.
    if (ComboBox1.itemIndex != updatedPosition)
        Edit2.text = "";
    const String::String result = outcome.resultText().c_str();
    const bool confirmed = outcome.confirm == ConfirmResult::NotAsked || outcome.confirm == ConfirmResult::Confirmed;
    if (result == "done" && confirmed) {
        Shape1.brushColor = StatusColour::Green;
        dialogs.message(result, "Info", DialogIcon::Information);
    } else {
        Shape1.brushColor = StatusColour::Red;
        dialogs.message(result, "Error", DialogIcon::Error);
    }
    // The camera was written; the audit trail lacks its line, and the operator must know.
    if (outcome.recordFailed)
        showError(("the update record could not be written: " + updateSettings().recordFile).c_str());
}

UpdateRunSettings TForm1::updateSettings() const
{
    UpdateRunSettings run;
    run.imageFile = Edit1.text.c_str();
    run.positions = {ComboBox1.itemIndex};
    run.recordFile = INIFileSection::getValue(settings->getSection("Record"), "File").trim().c_str();
    INIFileSection* update = settings->getSection("Update");
    run.confirm = INIFileSection::getValue(update, "Confirm").trim().toLowerCase() == "true";
    // The command line's bounds; anything else keeps the default.
    const unsigned long timeout = std::strtoul(INIFileSection::getValue(update, "ConfirmTimeout").c_str(), nullptr, 10);
    if (timeout >= 1 && timeout <= 3600)
        run.confirmTimeoutSeconds = static_cast<uint32_t>(timeout);
    return run;
}

void TForm1::Button1Click()
{
    const String::String chosen = dialogs.openFile(binFileFilter, binFileExtension, Edit1.text);
    if (chosen.length() > 0)
        Edit1.text = chosen;
}

void TForm1::Button2Click()
{
    // An update still exists or another command holds the window: nothing to do.
    if (updateRun || holding)
        return;
    if (!portAt(serialContainer.get(), ComboBox1.itemIndex)) {
        showError(commandMessage(CommandOutcome::NoGrabber));
        return;
    }
    Shape1.brushColor = StatusColour::Yellow;
    std::unique_ptr<UpdateRun> run(new UpdateRun(*serialContainer, updateSettings()));
    // The record and the image's checksum file are looked at before the camera is touched.
    if (run->check() != RunRefusal::None) {
        Shape1.brushColor = StatusColour::Red;
        showError(run->refusalText().c_str());
        return;
    }
    if (!run->prepare()) {
        // The attempt reached the port: it is recorded all the same.
        run->start();
        Shape1.brushColor = StatusColour::Red;
        showError(commandMessage(run->outcomes().front().reading));
        return;
    }
    Edit2.text = run->outcomes().front().identity.updateText();
    updatedPosition = ComboBox1.itemIndex;
    if (!run->start()) {
        Shape1.brushColor = StatusColour::Red;
        showError(UpdateRun::noThreadText);
        return;
    }
    updateRun = std::move(run);
}

void TForm1::ButtonCheckClick(const void* sender)
{
    // The job owns the port's connection until its worker has ended.
    if (updateRun || holding)
        return;
    CameraIdentity identity;
    const CommandOutcome outcome = checkKeepingPainted(identity);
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

CommandOutcome TForm1::checkKeepingPainted(CameraIdentity& identity)
{
    ClSerialContainer* const container = serialContainer.get();
    const int32_t position = ComboBox1.itemIndex;
    if (!portAt(container, position))
        return CommandOutcome::NoGrabber;
    const Hold hold(holding);
    CommandOutcome outcome = CommandOutcome::NoConnection;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        outcome = CameraCommands::check(container, position, identity);
        finished = true;
        dialogs.wakeWaiting();
    });
    dialogs.waitPainting(checkPaintedWaitMs, [&finished] { return finished.load(); });
    worker.join();
    return outcome;
}

void TForm1::ComboBox1Change()
{
    // The field names the camera of the port it was read on; while an update runs it
    // names the camera being updated.
    if (!updateRun)
        Edit2.text = "";
}

void TForm1::ButtonDefpixMapClick()
{
    if (!serialContainer) {
        showError("No camera connected");
        return;
    }
    if (updateRun) {
        showError("Upgrade in progress");
        return;
    }
    if (holding)
        return;
    ClSerialPort* port = portAt(serialContainer.get(), ComboBox1.itemIndex);
    if (!port) {
        showError("No camera connected");
        return;
    }
    const Hold hold(holding);
    Shape1.brushColor = StatusColour::Yellow;
    const DefectMapOutcome outcome = DefectPixelMapUpload::run(
        *port, [this] { return dialogs.openFile(mapFileFilter, mapFileExtension, String::String()); },
        printDefectMapEntry, [this](uint32_t ms) { dialogs.waitPainting(ms, nullptr); });
    if (outcome == DefectMapOutcome::Done)
        dialogs.message(defectMapMessage(outcome), "Info", DialogIcon::Information);
    else if (outcome != DefectMapOutcome::Cancelled)
        showError(defectMapMessage(outcome));
}

void TForm1::Button3Click()
{
    if (updateRun || holding)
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
    if (updateRunning() || holding)
        canClose = false;
}

void TForm1::FormDestroy()
{
    if (destroyed)
        return;
    destroyed = true;
    // Waits for an update that still runs: it ends on its own.
    updateRun.reset();
    serialContainer.reset();
    INIFileSection* recent = settings->getOrAddSection("Recent");
    recent->setValue("LastFileOpen", Edit1.text);
    recent->setValue("LastPort", ComboBox1.text());
    settings->save();
    settings.reset();
}

void TForm1::showError(const char* text)
{
    dialogs.message(text, "Error", DialogIcon::Error);
}

bool TForm1::debugSwitch(const char* key)
{
    return INIFileSection::getValue(settings->getSection("Debug"), key).toLowerCase() == "true";
}
