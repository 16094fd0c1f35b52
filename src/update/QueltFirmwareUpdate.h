// The firmware update job and the worker thread that runs it.
#pragma once

#include "ClSerial.h"
#include "FirmwareImage.h"
#include "Stringcls.h"
#include "UpdateFrame.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

using UpdateStatus = int8_t;

namespace UpdateStatusCode {
constexpr UpdateStatus Idle = 0;
constexpr UpdateStatus Init = 1;
constexpr UpdateStatus Load = 2;
constexpr UpdateStatus Upload = 3;
constexpr UpdateStatus Flash = 4;
constexpr UpdateStatus Reboot = 5;
constexpr UpdateStatus Done = 6;
constexpr UpdateStatus Failed = 7;
constexpr UpdateStatus InvalidFile = 8;
constexpr UpdateStatus WriteFlashFailed = 9;
constexpr UpdateStatus EnterFirmwareUpdateModeFailed = 10;
constexpr UpdateStatus FileOpenFailed = 11;
constexpr UpdateStatus UploadFailed = 12;
} // namespace UpdateStatusCode

// The text a status is logged and shown with; "unknown status" outside the table.
const char* updateStatusText(UpdateStatus status);

// One change of a job, handed over as it happens.
struct UpdateEvent {
    // Status and Progress: a setStatus or setProgress call. End: the job's last act,
    // after the port was closed, carrying the final status; exactly one per job.
    enum class Kind { Status, Progress, End };

    Kind kind = Kind::Status;
    int32_t port = -1;       // the number the sink was given with
    UpdateStatus status = 0; // the job's status at this change
    double progress = 0.0;   // percent
    int64_t bytesSent = 0;   // image bytes written to the port so far
    int64_t bytesTotal = 0;  // the image's size; 0 until the upload starts
    double seconds = 0.0;    // monotonic time stamp
};
// Called on the worker thread, in order, once per change.
using UpdateEventSink = std::function<void(const UpdateEvent&)>;

// Seconds on the monotonic clock the event time stamps use.
double monotonicSeconds();

class QueltFirmwareUpdate {
public:
    // How an image file fits the camera.
    enum class ImageFit { Unreadable, Refused, Primary, Secondary };

    // The port is borrowed and already open; upload closes it on every way out.
    // image holds the bytes of fileName, read once by whoever started the update;
    // the file name still decides what the model rules look for.
    QueltFirmwareUpdate(ClSerialPort* port, String::String modelName, String::String fileName, SharedImage image);
    QueltFirmwareUpdate(const QueltFirmwareUpdate&) = delete;
    QueltFirmwareUpdate& operator=(const QueltFirmwareUpdate&) = delete;

    void setStatus(UpdateStatus code);
    void setProgress(double value);
    // Set before the worker starts: every later setStatus and setProgress reaches sink.
    void setEventSink(int32_t port, UpdateEventSink sink);
    // Set before the worker starts: a name put at the head of every log message
    // the job writes, so that jobs running side by side can be told apart.
    void setLogTag(const String::String& tag) { logTag = tag; }
    UpdateStatus getStatus() const { return status.load(std::memory_order_acquire); }
    String::String getStatusText() const { return updateStatusText(getStatus()); }
    double getProgress() const { return progress.load(std::memory_order_acquire); }

    // The whole update sequence; true when it ended with "done". Never throws.
    bool upload();

    // Asks a running upload to stop: before the camera is in update mode it stops at
    // once, during the blocks it sends "x" after the block on the wire. False once
    // "ee" was sent: the flash is being written and the upload finishes on its own.
    bool requestAbort();
    bool abortRequested() const { return abortState.load() == AbortState::Requested; }

    // Decides whether the image fits the camera, sending nothing.
    ImageFit checkImageFile() const;

    // Smallest position of text in data[0, length), or -1.
    static int32_t findText(const uint8_t* data, int32_t length, String::String text);

private:
    // The steps of upload; each returns false when the sequence must stop with a failure.
    bool run();
    bool loadImage();
    ImageFit imageFit(const FirmwareImage& image) const;
    bool enterUpdateMode();
    bool sendBlocks(const FirmwareImage& image);
    bool sendBlock(const UpdateFrame::Frame& frame, int32_t writePosition, int32_t imageSize);
    bool writeFlash();
    // Sends "x", the protocol's way out of update mode.
    void leaveUpdateMode();
    void restartCamera();
    // The status a failure outside the sequence's own steps ends in.
    void endAfterFailure();
    bool fail(UpdateStatus code);
    bool fileNameContains(const char* text) const;
    void notify(UpdateEvent::Kind kind);
    // The worker's side of requestAbort: true when the upload is to stop here.
    bool stopHere();
    // The worker's promise that nothing will stop it any more; false when too late.
    bool commitToFlash();

    enum class AbortState { None, Requested, Committed };
    std::atomic<AbortState> abortState{AbortState::None};

    std::atomic<UpdateStatus> status{UpdateStatusCode::Idle};
    String::String modelName;
    String::String fileName;
    // Dropped once the blocks are out: the last job to finish frees the bytes.
    SharedImage image;
    std::atomic<double> progress{0.0};
    ClSerialPort* port;
    UpdateEventSink eventSink;
    int32_t eventPort = -1;
    String::String logTag;
    // Written and read by the worker only: the sink hands them over.
    int64_t bytesSent = 0;
    int64_t bytesTotal = 0;
};

// What the worker shares with whoever started it: the job and the running marker.
struct UpdateOwner {
    QueltFirmwareUpdate* firmwareUpdate = nullptr;
    // Set by the owner before the worker starts, cleared by the worker as its last act.
    std::atomic<bool> updateThreadHandle{false};
};

// The worker's routine: runs the owner's job, then clears the owner's marker.
uint32_t updateThread(void* owner);

// Starts the worker for owner.firmwareUpdate; the marker is set before the thread exists.
// With mayRun, the worker first asks it and ends without touching the job when it says
// no; afterJob, when given, runs on the worker once the job has ended.
std::thread startUpdateThread(UpdateOwner& owner, std::function<bool()> mayRun = {},
                              std::function<void()> afterJob = {});
