/*
 * Runs one camera's firmware update over a borrowed serial port as a fixed sequence: flush the
 * port, check the image against the model, enter update mode, send the image as CRC-closed blocks,
 * have the camera write its flash, then restart it. Each step returns false to stop, and fail
 * records the final status; upload also turns any exception into a status, closes the port and
 * sends an End event. Every setStatus and setProgress logs the change and hands a snapshot of the
 * job to the event sink on the worker thread. Aborts meet the worker through one atomic state, for
 * which requestAbort and commitToFlash compete so that only one of them wins. The worker functions
 * at the end run an UpdateOwner's job and clear its running marker as their last touch of the
 * owner.
 */
#include "QueltFirmwareUpdate.h"

#include "ClSerial_Quelt.h"
#include "Logging.h"
#include "Platform.h"
#include "ThreadStart.h"

#include <algorithm>

namespace {

// Status and progress lines name the header, where the job's shared data lives.
constexpr const char* jobHeaderPath = "QueltFirmwareUpdate.h";
constexpr const char* uploadFunction = "QueltFirmwareUpdate::upload";

constexpr uint32_t startPauseMs = 1000;
// The flash is polled up to 200 times with a 1 s pause after each empty reply; the restart drains
// for 100 pauses of 100 ms, about 10 s.
constexpr int flashPolls = 200;
constexpr uint32_t flashPollPauseMs = 1000;
constexpr int restartDrainPauses = 100;
constexpr uint32_t restartDrainPauseMs = 100;
// Characters of a "FlashInd" line before its hexadecimal index.
constexpr int32_t flashIndexOffset = 13;

// Indexed by the UpdateStatusCode value, so the order must follow codes 0 to 12; updateStatusText
// rejects anything outside.
const char* const statusTexts[] = {
    "idle",
    "init",
    "load",
    "upload",
    "flash... please wait!",
    "reboot",
    "done",
    "failed",
    "invalid_file",
    "write_flash_failed",
    "enter_firmware_update_mode_failed",
    "file_open_failed",
    "upload_failed",
};

// Models whose images are recognised by the file name instead of by the model name inside.
struct ModelRule {
    // Matched as a prefix of the lower-cased model name, while fileNameText is searched in the
    // file name byte for byte, so its case counts.
    const char* lowerCaseModel;
    const char* fileNameText;
};
const ModelRule modelRules[] = {
    {"zt480000", "zt480"},
    {"zt64000", "zt64000"},
};

} // namespace

double monotonicSeconds()
{
    return static_cast<double>(platform::counterNow()) / static_cast<double>(platform::counterFrequency());
}

const char* updateStatusText(UpdateStatus status)
{
    // Status is an int8_t, so both ends need the check: -1 or 13 give "unknown status", and a text
    // added to the table widens the range by itself.
    if (status < 0 || status >= static_cast<int>(sizeof statusTexts / sizeof statusTexts[0]))
        return "unknown status";
    return statusTexts[status];
}

QueltFirmwareUpdate::QueltFirmwareUpdate(ClSerialPort* port, String::String modelName, String::String fileName,
                                         SharedImage image)
    : modelName(modelName), fileName(fileName), image(std::move(image)), port(port)
{
    // No sink can be set yet, so these only store and log; no event leaves the constructor.
    setStatus(UpdateStatusCode::Idle);
    setProgress(0.0);
}

void QueltFirmwareUpdate::setStatus(UpdateStatus code)
{
    status.store(code, std::memory_order_release);
    appLog.log(LogLevel::Info, jobHeaderPath, "QueltFirmwareUpdate::setStatus", "%s", updateStatusText(code));
    notify(UpdateEvent::Kind::Status);
}

void QueltFirmwareUpdate::setProgress(double value)
{
    progress.store(value, std::memory_order_release);
    appLog.log(LogLevel::Info, jobHeaderPath, "QueltFirmwareUpdate::setProgress", "progress %.1lf%%", value);
    notify(UpdateEvent::Kind::Progress);
}

void QueltFirmwareUpdate::setEventSink(int32_t port, UpdateEventSink sink)
{
    eventPort = port;
    eventSink = std::move(sink);
}

void QueltFirmwareUpdate::notify(UpdateEvent::Kind kind)
{
    if (!eventSink)
        return;
    // A snapshot of every field at this moment; bytesSent and bytesTotal are safe to read only
    // because notify runs on the worker.
    UpdateEvent event;
    event.kind = kind;
    event.port = eventPort;
    event.status = getStatus();
    event.progress = getProgress();
    event.bytesSent = bytesSent;
    event.bytesTotal = bytesTotal;
    event.seconds = monotonicSeconds();
    try {
        eventSink(event);
    } catch (...) {
        // A sink that cannot take the event (no memory) must not end the sequence;
        // the owner still sees the worker's marker clear.
    }
}

int32_t QueltFirmwareUpdate::findText(const uint8_t* data, int32_t length, String::String text)
{
    const int32_t textLength = text.length();
    if (textLength > length)
        return -1;
    const uint8_t* textBytes = reinterpret_cast<const uint8_t*>(text.c_str());
    const uint8_t* found = std::search(data, data + length, textBytes, textBytes + textLength);
    // For empty text std::search returns data at once, and the textLength check keeps that from
    // counting as not found, so the result is 0 even when length is 0; "ok" in "xok" gives 1.
    return found == data + length && textLength > 0 ? -1 : static_cast<int32_t>(found - data);
}

QueltFirmwareUpdate::ImageFit QueltFirmwareUpdate::checkImageFile() const
{
    // The same decision run makes, without touching the port; an image that is missing or failed
    // to load is Unreadable.
    return image && image->loaded() ? imageFit(*image) : ImageFit::Unreadable;
}

bool QueltFirmwareUpdate::upload()
{
    const LogTag tag(logTag);
    bool done = false;
    try {
        done = run();
    } catch (int code) {
        // The port layer gave up; the job still ends with a status the owner can show.
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "port operation failed (%d)", code);
        // The status is still Upload when a block write throws, so this ends in UploadFailed.
        endAfterFailure();
    } catch (...) {
        // Nothing may escape the worker thread, not even a failed allocation.
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "update failed");
        endAfterFailure();
    }
    // Closed on every way out, before End, which carries whatever status the job ended with.
    port->close();
    notify(UpdateEvent::Kind::End);
    return done;
}

bool QueltFirmwareUpdate::run()
{
    setStatus(UpdateStatusCode::Init);
    appLog.log(LogLevel::Info, __FILE__, uploadFunction, "flush port");
    // The pause and the flush discard whatever the camera sent before the sequence began.
    platform::sleepMs(startPauseMs);
    port->flush();

    setStatus(UpdateStatusCode::Load);
    if (!loadImage())
        return fail(UpdateStatusCode::FileOpenFailed);
    // Safe to dereference here: loadImage returned true only for a present, loaded image.
    const ImageFit fit = imageFit(*image);
    if (fit == ImageFit::Refused)
        return fail(UpdateStatusCode::InvalidFile);
    if (fit == ImageFit::Secondary) {
        // Secondary images are announced with "S"; the one reply line is read and not checked.
        port->writeLineLf("S");
        port->readLine();
    }

    // Before update mode an abort needs no "x", since the camera was never switched.
    if (stopHere())
        return fail(UpdateStatusCode::Failed);
    if (!enterUpdateMode())
        return fail(UpdateStatusCode::EnterFirmwareUpdateModeFailed);

    setStatus(UpdateStatusCode::Upload);
    if (!sendBlocks(*image))
        return fail(abortRequested() ? UpdateStatusCode::Failed : UpdateStatusCode::UploadFailed);
    image.reset();
    appLog.log(LogLevel::Info, __FILE__, uploadFunction, "upload done");
    // An abort that arrived after the last block still wins here; the camera is then in update
    // mode, so "x" is sent. Once this succeeds, requestAbort returns false.
    if (!commitToFlash()) {
        leaveUpdateMode();
        return fail(UpdateStatusCode::Failed);
    }

    setStatus(UpdateStatusCode::Flash);
    // A leftover line is read and logged, so the flash step starts on a fresh reply.
    const String::String unexpected = port->readLine();
    if (unexpected.length() > 0)
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "unexpected data (%s)", unexpected.c_str());
    if (!writeFlash())
        return fail(UpdateStatusCode::WriteFlashFailed);

    setStatus(UpdateStatusCode::Reboot);
    restartCamera();
    port->flush();
    setStatus(UpdateStatusCode::Done);
    return true;
}

void QueltFirmwareUpdate::endAfterFailure()
{
    // An exception during the blocks leaves status Upload and gives UploadFailed; one during Flash
    // or Reboot gives Failed.
    setStatus(getStatus() == UpdateStatusCode::Upload ? UpdateStatusCode::UploadFailed : UpdateStatusCode::Failed);
}

bool QueltFirmwareUpdate::fail(UpdateStatus code)
{
    setStatus(code);
    return false;
}

bool QueltFirmwareUpdate::requestAbort()
{
    AbortState expected = AbortState::None;
    // True when this call set Requested and also when an earlier call did; false only once the
    // worker has committed.
    return abortState.compare_exchange_strong(expected, AbortState::Requested) || expected == AbortState::Requested;
}

bool QueltFirmwareUpdate::stopHere()
{
    if (!abortRequested())
        return false;
    appLog.log(LogLevel::Error, __FILE__, uploadFunction, "update interrupted");
    return true;
}

bool QueltFirmwareUpdate::commitToFlash()
{
    AbortState expected = AbortState::None;
    // Succeeds only from None, so a pending Requested makes the worker stop instead; the aborting
    // thread and the worker cannot both win.
    if (abortState.compare_exchange_strong(expected, AbortState::Committed))
        return true;
    appLog.log(LogLevel::Error, __FILE__, uploadFunction, "update interrupted");
    return false;
}

void QueltFirmwareUpdate::leaveUpdateMode()
{
    port->writeLineCrLf("x");
    if (replyBeginsWith(port->readLine(), "error"))
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "leave upload mode failed");
}

bool QueltFirmwareUpdate::loadImage()
{
    const bool loaded = image && image->loaded();
    // The size is logged whenever the image measured one, even when loading failed.
    if (image && image->measuredSize() >= 0)
        appLog.log(LogLevel::Info, __FILE__, uploadFunction, "binfile %s (%d bytes)", fileName.c_str(),
                   image->measuredSize());
    if (!loaded)
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "file open failed");
    return loaded;
}

bool QueltFirmwareUpdate::fileNameContains(const char* text) const
{
    return findText(reinterpret_cast<const uint8_t*>(fileName.c_str()), fileName.length(), text) >= 0;
}

QueltFirmwareUpdate::ImageFit QueltFirmwareUpdate::imageFit(const FirmwareImage& image) const
{
    // The model name's bytes anywhere in the image make it Primary at once.
    if (findText(image.data(), image.size(), modelName) >= 0)
        return ImageFit::Primary;
    const String::String lowerCaseModel = modelName.toLowerCase();
    const bool secondary = fileNameContains("secondary");
    // Example: model "ZT480000-X" with file "zt480_v2.bin" is Primary through the first rule; the
    // same file named with "secondary" falls through to Secondary.
    for (const ModelRule& rule : modelRules)
        if (lowerCaseModel.startsWith(rule.lowerCaseModel) && fileNameContains(rule.fileNameText) && !secondary)
            return ImageFit::Primary;
    return secondary ? ImageFit::Secondary : ImageFit::Refused;
}

bool QueltFirmwareUpdate::enterUpdateMode()
{
    // Update mode is entered with "hp2e2"; any reply not beginning with "ok" stops the sequence
    // before a block is sent.
    port->writeLineCrLf("hp2e2");
    const String::String reply = port->readLine();
    if (!replyBeginsWith(reply, "ok")) {
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "enter firmware update mode failed (%s)", reply.c_str());
        return false;
    }
    appLog.log(LogLevel::Info, __FILE__, uploadFunction, "enter firmware update mode");
    return true;
}

bool QueltFirmwareUpdate::sendBlocks(const FirmwareImage& image)
{
    // Reset so the events of this upload count from 0 against the image's size.
    bytesSent = 0;
    bytesTotal = image.size();
    setProgress(0.0);
    UpdateFrame::Frame frame;
    int32_t writePosition = 0;
    // An empty image sends no block and counts as sent.
    while (writePosition < image.size()) {
        // Between two blocks the camera waits for the next line: "x" takes it out of update mode.
        if (stopHere()) {
            leaveUpdateMode();
            return false;
        }
        // Each call advances writePosition by up to 1014 image bytes and returns where the next
        // block starts.
        writePosition = UpdateFrame::buildBlock(image.data(), image.size(), writePosition, frame);
        if (!sendBlock(frame, writePosition, image.size()))
            return false;
    }
    return true;
}

bool QueltFirmwareUpdate::sendBlock(const UpdateFrame::Frame& frame, int32_t writePosition, int32_t imageSize)
{
    appLog.log(LogLevel::Debug, __FILE__, uploadFunction, "pre writeBuffer");
    // The exception is turned into UploadFailed by upload, since the status is still Upload.
    if (!port->writeBuffer(frame.bytes, frame.length))
        throw CL_FAIL_WRITE;
    bytesSent = writePosition;
    // Example: 1014 bytes of a 4056-byte image give 25.0.
    const double sent = static_cast<double>(writePosition) * 100.0 / imageSize;
    appLog.log(LogLevel::Debug, __FILE__, uploadFunction, "writeBuffer %d/%d bytes (%.1lf%%)", writePosition, imageSize,
               sent);
    setProgress(sent);

    const String::String reply = port->readLine();
    // The camera answers each block with two lines; the second is read and ignored.
    port->readLine();
    if (!reply.startsWith("FlashInd")) {
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "start updateFW failed: %s", reply.c_str());
        // A camera that refused the block still waits in update mode.
        leaveUpdateMode();
        return false;
    }
    // An index too wide for 32 bits must not wrap round onto the right value.
    const std::optional<uint32_t> flashIndex = parseHex32(reply.substring(flashIndexOffset));
    const int32_t shownIndex = flashIndex ? static_cast<int32_t>(*flashIndex) : -1;
    appLog.log(LogLevel::Debug, __FILE__, uploadFunction, "flash_index %d", shownIndex);
    // The camera's index must equal the bytes sent so far, e.g. 2028 after two full blocks.
    if (flashIndex && *flashIndex == static_cast<uint32_t>(writePosition))
        return true;

    appLog.log(LogLevel::Info, __FILE__, uploadFunction, "abort flash_index mismatch %d wpos %d", shownIndex,
               writePosition);
    leaveUpdateMode();
    return false;
}

bool QueltFirmwareUpdate::writeFlash()
{
    // "ee" starts the camera's flash write; commitToFlash has already shut out any later abort.
    port->writeLineCrLf("ee");
    if (!replyBeginsWith(port->readLine(), "ok")) {
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "writing to flash failed");
        leaveUpdateMode();
        return false;
    }
    appLog.log(LogLevel::Info, __FILE__, uploadFunction, "writing to flash... please wait!");
    // The first non-empty line decides; a line other than "ok" fails without sending "x". Empty
    // lines alone run out after 200 polls, at least 200 s of pauses.
    for (int poll = 0; poll < flashPolls; ++poll) {
        const String::String line = port->readLine();
        if (line.length() == 0) {
            platform::sleepMs(flashPollPauseMs);
            continue;
        }
        if (replyBeginsWith(line, "ok")) {
            appLog.log(LogLevel::Info, __FILE__, uploadFunction, "writing to flash done");
            return true;
        }
        appLog.log(LogLevel::Error, __FILE__, uploadFunction, "writing to flash failed (%s)", line.c_str());
        return false;
    }
    appLog.log(LogLevel::Error, __FILE__, uploadFunction, "writing to flash failed - timeout");
    return false;
}

void QueltFirmwareUpdate::restartCamera()
{
    // The camera is told to restart with "vc8f3"; what it prints while restarting is drained and
    // thrown away.
    port->writeLineCrLf("vc8f3");
    for (int pause = 0; pause < restartDrainPauses; ++pause) {
        platform::sleepMs(restartDrainPauseMs);
        // Only what waits now: a camera that keeps talking cannot hold the drain open.
        port->readAvailable();
    }
}

uint32_t updateThread(void* owner)
{
    // A null owner ends the worker without touching any marker.
    if (!owner)
        return 0;
    UpdateOwner& updateOwner = *static_cast<UpdateOwner*>(owner);
    if (updateOwner.firmwareUpdate)
        updateOwner.firmwareUpdate->upload();
    // Last touch of the owner: once the marker is clear it may delete the job.
    updateOwner.updateThreadHandle.store(false, std::memory_order_release);
    return 0;
}

std::thread startUpdateThread(UpdateOwner& owner, std::function<bool()> mayRun, std::function<void()> afterJob)
{
    // Set before the thread exists, so the worker can never clear it first.
    owner.updateThreadHandle.store(true, std::memory_order_release);
    try {
        return startThread([&owner, mayRun = std::move(mayRun), afterJob = std::move(afterJob)] {
            // When mayRun says no, the marker is cleared and neither the job nor afterJob runs.
            if (mayRun && !mayRun()) {
                owner.updateThreadHandle.store(false, std::memory_order_release);
                return;
            }
            updateThread(&owner);
            // afterJob runs after updateThread cleared the marker, when the owner may already have
            // deleted the job, so it must not rely on the job.
            if (afterJob)
                afterJob();
        });
    } catch (...) {
        // No thread was started, so the marker is cleared here, or the owner would wait for a
        // worker that never ran; the exception then passes on.
        owner.updateThreadHandle.store(false, std::memory_order_release);
        throw;
    }
}
