// One firmware update run, the same for every front end: the checks made before any
// camera is opened, every camera read before any is written, one job per port side
// by side, the confirmation after the restart and the record line. A front end
// starts it, takes its events (blocking for a bounded time, or not at all from a
// timer), may ask it to stop, and reads one outcome per port once it has finished.
#pragma once

#include "CameraCommands.h"
#include "ClSerial.h"
#include "FirmwareImage.h"
#include "ParallelUpdate.h"
#include "QueltFirmwareUpdate.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct UpdateRunSettings {
    std::string imageFile;
    // Distinct ports, at least one.
    std::vector<int32_t> positions;
    std::string expectedSha256; // 64 hexadecimal digits, either case; empty: not pinned
    std::string recordFile;     // empty: no record
    // Read each camera again after its restart, within confirmTimeoutSeconds.
    bool confirm = false;
    uint32_t confirmTimeoutSeconds = 30;
    std::string expectVersion; // with confirm: any other version fails; empty: any
};

// Why a run was refused before any camera was opened.
enum class RunRefusal {
    None,
    RecordIsImage,
    RecordUnwritable,
    ImageDigest,           // not the pinned digest, or the image cannot be read to take it
    ChecksumFileMalformed, // <image>.sha256 is no checksum file
    ChecksumFileDiffers,   // not the digest of <image>.sha256, or the image cannot be read
};

// What the restarted camera said; Interrupted reads "unconfirmed", as no answer does.
enum class ConfirmResult { NotAsked, Confirmed, Unconfirmed, UnexpectedVersion, Interrupted };
// "not asked", "confirmed", "unconfirmed" or "unexpected_version".
const char* confirmResultText(ConfirmResult result);

struct PortOutcome {
    int32_t position = -1;
    std::string name;
    // How the camera was read before anything was written.
    CommandOutcome reading = CommandOutcome::Done;
    CameraIdentity identity;
    // Several ports, or a dry run: the image checked for this camera before any is written.
    bool fitChecked = false;
    QueltFirmwareUpdate::ImageFit fit = QueltFirmwareUpdate::ImageFit::Unreadable;
    // A job ran: its final status and progress, and whether it stopped on request.
    bool ran = false;
    UpdateStatus status = UpdateStatusCode::Idle;
    double progress = 0.0;
    bool interrupted = false;
    // The run was ended before this job was: its status is "interrupted".
    bool cutShort = false;
    ConfirmResult confirm = ConfirmResult::NotAsked;
    std::string confirmReason; // why it is not Confirmed
    CameraIdentity after;
    bool afterRead = false;
    bool recordFailed = false;
    std::time_t startTime = 0;
    double startSeconds = 0.0;

    bool identityRead() const { return reading == CommandOutcome::Done; }
    // The job's final status text, or why no job ran.
    std::string statusText() const;
    // The status text, or for a confirmation that failed "unconfirmed: <reason>" or
    // "unexpected version: <reason>".
    std::string resultText() const;
};

struct RunEvent {
    // Job: a change of a job, its port the camera's index in outcomes().
    // Finished: the run's last event; the outcomes are final.
    enum class Kind { Job, Finished };
    Kind kind = Kind::Job;
    UpdateEvent job;
};

class UpdateRun {
public:
    UpdateRun(ClSerialContainer& container, UpdateRunSettings settings);
    // Waits for a run still going: it ends on its own, within the bounds of its steps.
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // Before any camera is opened: the record appendable and not the image (unless
    // withRecord is false, as for a dry run), the image read once, its digest against
    // the pin and against <image>.sha256 when that file exists.
    RunRefusal check(bool withRecord = true);
    // What the refusal of check says, naming the files and digests.
    const std::string& refusalText() const { return refusal; }
    // Of the image as check read it: the digest ("" when unreadable) and size (-1).
    const std::string& imageDigest() const { return digest; }
    int64_t imageSize() const;

    // Reads every camera; with several, the image is checked for each and one it
    // does not fit is not written (one camera alone finds it out at its load step).
    // True when a job is ready on at least one port.
    bool prepare();
    // Reads every camera and checks the image for it; nothing is written.
    void dryRun();

    // Runs the prepared jobs on their workers, each camera's confirmation after its job,
    // then the record lines. Every thread the run needs is started first, then those the
    // caller needs (alsoStart, false when one cannot be had), and only then does any job
    // touch its camera. False when a thread cannot be had: no camera was written, the
    // ports are closed, nothing is recorded and no event follows. Without a job it
    // records at once and has finished when Finished is taken.
    bool start(const std::function<bool()>& alsoStart = {});
    // What a front end says when start returned false.
    static constexpr const char* noThreadText = "no thread could be started for the update; nothing was written";
    // Instead of start, when the run is to end before any camera is written: the ports
    // are closed, every camera with a job ready is recorded as "interrupted".
    void cancel();
    // Waits until an event is waiting or timeoutMs have passed, then appends every
    // waiting event, oldest first. Nothing is ever dropped.
    void takeEvents(std::vector<RunEvent>& events, uint32_t timeoutMs);
    // True once the Finished event has been taken.
    bool finished() const { return finishedTaken; }

    enum class StopReply { Stopping, FlashFinishes };
    // Stops every job still sending blocks, and every confirmation now or later.
    // FlashFinishes: a camera past "ee" is writing its flash and finishes on its own.
    StopReply requestStop();

    // Ends the run at once, not waiting for the jobs still going (a camera writing its
    // flash, say): the record lines are written from what the events told, the jobs
    // not ended as "interrupted", and outcomes() tells the same from then on. The
    // process is to end then without destroying the run. False when the run thread
    // had begun its record lines already: Finished follows within moments. May be called
    // from another thread than the one taking the events.
    bool endNow();

    const std::vector<PortOutcome>& outcomes() const { return endedNow ? known : ports; }
    // The job of a camera while the run has one (outcomes() index), else nullptr.
    QueltFirmwareUpdate* job(size_t camera) const;

private:
    void prepareOne(PortOutcome& port, std::unique_ptr<QueltFirmwareUpdate>& job);
    // The run thread: jobs, confirmation, records, then Finished.
    void runAll();
    void confirmOne(PortOutcome& port);
    void recordAll(std::vector<PortOutcome>& outcomes);

    ClSerialContainer& container;
    const UpdateRunSettings settings;
    SharedImage image;
    std::string digest;
    std::string refusal;
    std::vector<PortOutcome> ports;
    std::vector<std::unique_ptr<QueltFirmwareUpdate>> jobs; // per port; null: no job
    ParallelUpdate parallel;
    std::atomic<bool> stopRequested{false};
    // A thread could not be had: the run thread leaves without a record or an event.
    std::atomic<bool> startFailed{false};
    // Taken by whoever writes the record lines: the run thread or endNow.
    std::atomic<bool> recordTaken{false};
    // Taken from the events: each job's latest change. endNow may read it on another thread.
    std::vector<UpdateEvent> latest;
    std::mutex latestMutex;
    // Set once known is complete: read by the showing thread, set by the one ending the run.
    std::atomic<bool> endedNow{false};
    std::vector<PortOutcome> known;
    std::thread runner;

    EventQueue<RunEvent> queue;
    bool finishedTaken = false;
};
