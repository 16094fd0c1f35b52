/*
 * Puts one firmware image onto one or more cameras and keeps each camera's outcome. check refuses
 * an unwritable record, or an image whose SHA-256 differs from the expected digest or from its
 * checksum file. prepare reads every camera and makes its update job. start hands the jobs to
 * parallel and starts a thread whose runAll forwards job events into queue, copies the final
 * states and writes the record. takeEvents, requestStop, cancel and endNow are the caller's side
 * of that thread, and recordTaken lets only the first of runAll, cancel and endNow write the
 * record.
 */
#include "UpdateRun.h"

#include "Logging.h"
#include "Platform.h"
#include "ThreadStart.h"
#include "UpdateRecord.h"

#include <cmath>

// Interrupted is written as "unconfirmed" too; only confirmReason tells the two apart.
const char* confirmResultText(ConfirmResult result)
{
    switch (result) {
    case ConfirmResult::NotAsked:
        return "not asked";
    case ConfirmResult::Confirmed:
        return "confirmed";
    case ConfirmResult::Unconfirmed:
    case ConfirmResult::Interrupted:
        return "unconfirmed";
    case ConfirmResult::UnexpectedVersion:
        return "unexpected_version";
    }
    return "unknown";
}

// Checked in order: a cut-short job, then a job that ran, then a failed identity read, and last
// the image fit. A camera whose image prepare refused therefore reads, for example,
// "invalid_file".
std::string PortOutcome::statusText() const
{
    if (cutShort)
        return "interrupted";
    if (ran)
        return updateStatusText(status);
    if (!identityRead())
        return commandMessage(reading);
    return imageFitText(fit);
}

// A confirmation that failed or found another version replaces the status with its reason;
// Confirmed and NotAsked show the status.
std::string PortOutcome::resultText() const
{
    switch (confirm) {
    case ConfirmResult::Unconfirmed:
    case ConfirmResult::Interrupted:
        return "unconfirmed: " + confirmReason;
    case ConfirmResult::UnexpectedVersion:
        return "unexpected version: " + confirmReason;
    case ConfirmResult::NotAsked:
    case ConfirmResult::Confirmed:
        break;
    }
    return statusText();
}

UpdateRun::UpdateRun(ClSerialContainer& container, UpdateRunSettings settings)
    : container(container), settings(std::move(settings))
{
}

// The run thread uses this object's members, so it is joined before they are destroyed.
UpdateRun::~UpdateRun()
{
    if (runner.joinable())
        runner.join();
}

// -1 when the image was not read; the record then shows a null image_size.
int64_t UpdateRun::imageSize() const
{
    return image && image->loaded() ? image->size() : -1;
}

RunRefusal UpdateRun::check(bool withRecord)
{
    const std::string& record = settings.recordFile;
    if (withRecord && !record.empty()) {
        // Appending to the image itself would change the bytes about to be written.
        if (platform::sameFile(record, settings.imageFile)) {
            refusal = "the update record cannot be the image itself: " + record;
            return RunRefusal::RecordIsImage;
        }
        if (!platform::appendToFile(record, "")) {
            refusal = "the update record cannot be written: " + record;
            return RunRefusal::RecordUnwritable;
        }
    }
    // Read once: the digest, the checks and the blocks all come from these bytes.
    image = FirmwareImage::read(settings.imageFile.c_str());
    digest = imageSha256(image.get());
    const std::string shown = digest.empty() ? "unknown (unreadable)" : digest;
    // The comparison is in lower case, so an upper-case expected digest still matches. An
    // unreadable image leaves digest empty, which differs from any expected value.
    const std::string expected = lowerCase(settings.expectedSha256);
    if (!expected.empty() && expected != digest) {
        refusal = "the image's SHA-256 is " + shown + ", not the expected " + expected + "; nothing was written";
        return RunRefusal::ImageDigest;
    }
    // With no image file named there is no checksum file to look for.
    if (settings.imageFile.empty())
        return RunRefusal::None;
    const std::string checksumName = checksumFileName(settings.imageFile);
    // A missing checksum file is no refusal; only a malformed one or a different digest stops the
    // run.
    const ChecksumFile checksum = readChecksumFile(checksumName);
    if (checksum.state == ChecksumFile::State::Malformed) {
        refusal = checksumName + " is not a checksum file (64 hexadecimal digits, then the image's name)" +
                  "; nothing was written";
        return RunRefusal::ChecksumFileMalformed;
    }
    if (checksum.state == ChecksumFile::State::Read && checksum.digest != digest) {
        refusal = "the image's SHA-256 is " + shown + ", not the " + checksum.digest + " of " + checksumName +
                  "; nothing was written";
        return RunRefusal::ChecksumFileDiffers;
    }
    return RunRefusal::None;
}

void UpdateRun::prepareOne(PortOutcome& port, std::unique_ptr<QueltFirmwareUpdate>& job)
{
    port.name = portAt(&container, port.position)->getName().c_str();
    // Both clocks are taken before the camera is read: startTime is the record's wall-clock start,
    // and startSeconds is the base of its duration.
    port.startTime = std::time(nullptr);
    port.startSeconds = monotonicSeconds();
    QueltFirmwareUpdate* created = nullptr;
    port.reading = CameraCommands::prepareUpdate(&container, port.position, settings.imageFile.c_str(), image,
                                                 port.identity, created);
    // job takes ownership of what prepareUpdate made, which stays nullptr on any outcome but Done.
    job.reset(created);
}

bool UpdateRun::prepare()
{
    const bool several = settings.positions.size() > 1;
    ports.resize(settings.positions.size());
    jobs.resize(settings.positions.size());
    bool anyJob = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        PortOutcome& port = ports[i];
        port.position = settings.positions[i];
        // Log lines carry the port name only when several cameras are in the run.
        const LogTag tag(several ? portAt(&container, port.position)->getName() : String::String());
        prepareOne(port, jobs[i]);
        if (jobs[i] && several) {
            // The same image may fit one camera and not another: each is checked before any is written.
            port.fit = jobs[i]->checkImageFile();
            port.fitChecked = true;
            // A refused image drops the job and closes the port that prepareUpdate left open. With
            // a single camera the fit is not checked here, and fitChecked stays false.
            if (!imageAccepted(port.fit)) {
                jobs[i].reset();
                portAt(&container, port.position)->close();
            } else {
                jobs[i]->setLogTag(port.name.c_str());
            }
        }
        // True when at least one camera still has a job.
        anyJob = anyJob || jobs[i];
    }
    return anyJob;
}

void UpdateRun::dryRun()
{
    const bool several = settings.positions.size() > 1;
    ports.resize(settings.positions.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        PortOutcome& port = ports[i];
        port.position = settings.positions[i];
        port.name = portAt(&container, port.position)->getName().c_str();
        const LogTag tag(several ? port.name.c_str() : "");
        port.reading = CameraCommands::dryRunUpdate(&container, port.position, settings.imageFile.c_str(), image,
                                                    port.identity, port.fit);
        // dryRunUpdate sets fit on Done only, so fit counts as checked just when the identity was
        // read.
        port.fitChecked = port.identityRead();
    }
}

bool UpdateRun::start(const std::function<bool()>& alsoStart)
{
    bool anyJob = false;
    // latest is sized to jobs, so an event's port index, which is its position i in jobs, picks
    // its slot.
    latest.resize(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i])
            continue;
        // Each camera boots on its own: it is asked as soon as its own job has ended.
        std::function<void()> confirm;
        // Without settings.confirm the callback stays empty. With it, a camera is confirmed only
        // when its own job ended Done.
        if (settings.confirm)
            confirm = [this, i] {
                if (jobs[i]->getStatus() == UpdateStatusCode::Done)
                    confirmOne(ports[i]);
            };
        parallel.add(*jobs[i], static_cast<int32_t>(i), std::move(confirm));
        anyJob = true;
    }
    // With no job at all, runAll runs here on the caller's thread: startFailed is still false, so
    // it records every outcome and pushes Finished.
    if (!anyJob) {
        runAll();
        return true;
    }
    if (parallel.start()) {
        try {
            runner = startThread([this] { runAll(); });
        } catch (...) {
            // Told below, with the other threads that could not be had.
        }
        // The jobs are released with true only when the run thread exists and alsoStart, if given,
        // agrees. Otherwise startFailed is set before release(false), so runAll returns as soon as
        // parallel.run does, recording nothing and pushing no Finished.
        if (runner.joinable() && (!alsoStart || alsoStart())) {
            parallel.release(true);
            return true;
        }
        startFailed = true;
        parallel.release(false);
        if (runner.joinable())
            runner.join();
    }
    // Every failure to start ends here, including a failed parallel.start: the error is logged and
    // the port of every job is closed.
    appLog.log(LogLevel::Error, __FILE__, "UpdateRun::start", "%s", noThreadText);
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i])
            portAt(&container, ports[i].position)->close();
    return false;
}

void UpdateRun::cancel()
{
    // Each live job is dropped, its port closed and its outcome marked cutShort. The record is
    // then written unless runAll or endNow wrote it first.
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i]) {
            jobs[i].reset();
            portAt(&container, ports[i].position)->close();
            ports[i].cutShort = true;
        }
    if (!recordTaken.exchange(true))
        recordAll(ports);
}

void UpdateRun::runAll()
{
    parallel.run([this](const UpdateEvent& event) {
        RunEvent forwarded;
        forwarded.job = event;
        queue.push(forwarded);
    });
    // After a failed start nothing is copied, recorded or announced.
    if (startFailed)
        return;
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i]) {
            // Each job's final status, progress and abort flag become its outcome before the
            // record is written.
            ports[i].ran = true;
            ports[i].status = jobs[i]->getStatus();
            ports[i].progress = jobs[i]->getProgress();
            ports[i].interrupted = jobs[i]->abortRequested();
        }
    if (!recordTaken.exchange(true))
        recordAll(ports);
    RunEvent last;
    last.kind = RunEvent::Kind::Finished;
    queue.push(last);
}

void UpdateRun::takeEvents(std::vector<RunEvent>& events, uint32_t timeoutMs)
{
    const size_t before = events.size();
    // Once Finished has been taken the wait is 0, so a caller that keeps polling after the end is
    // never held.
    queue.waitAndTake(events, finishedTaken ? 0 : timeoutMs);
    {
        const std::lock_guard<std::mutex> guard(latestMutex);
        // latest keeps each camera's newest job event under latestMutex, for endNow to read while
        // the run thread goes on. An event whose port lies outside latest is passed over.
        for (size_t i = before; i < events.size(); ++i) {
            finishedTaken = finishedTaken || events[i].kind == RunEvent::Kind::Finished;
            const size_t camera = static_cast<size_t>(events[i].job.port);
            if (events[i].kind == RunEvent::Kind::Job && camera < latest.size())
                latest[camera] = events[i].job;
        }
    }
    // Finished is the last act of the run thread but one: its end is near.
    if (finishedTaken && runner.joinable())
        runner.join();
}

UpdateRun::StopReply UpdateRun::requestStop()
{
    // Kept for the confirmation too: a stop asked as the last job ends is not lost.
    stopRequested = true;
    // stopRequested is set before the abort is requested, so confirmOne's stopped() sees it
    // whatever requestAbort answers.
    return parallel.requestAbort() ? StopReply::Stopping : StopReply::FlashFinishes;
}

bool UpdateRun::endNow()
{
    // Only the first of runAll, cancel and endNow records; a later endNow returns false and writes
    // nothing.
    if (recordTaken.exchange(true))
        return false;
    // Only what the run thread no longer changes is copied: what prepare found, and the events.
    known.resize(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        PortOutcome& port = known[i];
        port.position = ports[i].position;
        port.name = ports[i].name;
        port.reading = ports[i].reading;
        port.identity = ports[i].identity;
        port.fitChecked = ports[i].fitChecked;
        port.fit = ports[i].fit;
        port.startTime = ports[i].startTime;
        port.startSeconds = ports[i].startSeconds;
        if (!jobs[i])
            continue;
        UpdateEvent last;
        {
            const std::lock_guard<std::mutex> guard(latestMutex);
            last = latest[i];
        }
        port.ran = true;
        port.status = last.status;
        port.progress = last.progress;
        // The outcome rests on the camera's newest event: any kind but End means the job had not
        // ended, so it counts as cut short and interrupted.
        port.cutShort = last.kind != UpdateEvent::Kind::End;
        port.interrupted = port.cutShort || jobs[i]->abortRequested();
        // A job that ended Done with confirmation on has not been confirmed yet, so it is recorded
        // as interrupted.
        if (!port.cutShort && settings.confirm && port.status == UpdateStatusCode::Done) {
            port.confirm = ConfirmResult::Interrupted;
            port.confirmReason = "interrupted before the camera answered";
        }
    }
    recordAll(known);
    endedNow = true;
    return true;
}

QueltFirmwareUpdate* UpdateRun::job(size_t camera) const
{
    // nullptr for an index past the jobs, and for a job that cancel or a refused image dropped.
    return camera < jobs.size() ? jobs[camera].get() : nullptr;
}

void UpdateRun::confirmOne(PortOutcome& port)
{
    const LogTag tag(ports.size() > 1 ? port.name.c_str() : "");
    // Unconfirmed stands unless the read below succeeds and every comparison passes.
    port.confirm = ConfirmResult::Unconfirmed;
    const auto stopped = [this] { return stopRequested.load(); };
    // A stop requested before the read skips the read. The timeout is passed in milliseconds, so
    // 30 s becomes 30000 ms.
    if (!stopped()) {
        const CommandOutcome outcome = CameraCommands::readAfterRestart(
            &container, port.position, settings.confirmTimeoutSeconds * 1000u, port.after, stopped);
        port.afterRead = outcome == CommandOutcome::Done;
    }
    // Checked in order: no answer after a stop, no answer, another serial number, another model,
    // and, only when expectVersion is set, another firmware. The first that holds gives the
    // reason.
    if (!port.afterRead && stopped()) {
        port.confirm = ConfirmResult::Interrupted;
        port.confirmReason = "interrupted before the camera answered";
    } else if (!port.afterRead) {
        port.confirmReason = "no answer within " + std::to_string(settings.confirmTimeoutSeconds) + " s of the restart";
    } else if (port.after.serialNumber != port.identity.serialNumber) {
        port.confirmReason = std::string("serial number ") + port.after.serialNumber.c_str() + " is not " +
                             port.identity.serialNumber.c_str();
    } else if (port.after.modelName != port.identity.modelName) {
        port.confirmReason =
            std::string("model ") + port.after.modelName.c_str() + " is not " + port.identity.modelName.c_str();
    } else if (!settings.expectVersion.empty() && port.after.firmwareVersion != settings.expectVersion.c_str()) {
        port.confirm = ConfirmResult::UnexpectedVersion;
        port.confirmReason =
            std::string("firmware ") + port.after.firmwareVersion.c_str() + " is not " + settings.expectVersion;
    } else {
        port.confirm = ConfirmResult::Confirmed;
    }
}

void UpdateRun::recordAll(std::vector<PortOutcome>& outcomes)
{
    // With no record file named nothing is written.
    if (settings.recordFile.empty())
        return;
    const int64_t size = imageSize();
    for (PortOutcome& port : outcomes) {
        const bool read = port.identityRead();
        // Identity fields are null when the identity was not read, and firmware_after is null
        // unless the read after the restart succeeded. duration_seconds is rounded to tenths:
        // 12.34 s becomes 123.4, rounds to 123 and gives 12.3.
        const nlohmann::ordered_json line = {
            {"start", platform::utcTimeText(port.startTime)},
            {"end", platform::utcTimeText(std::time(nullptr))},
            {"host", platform::computerName()},
            {"user", platform::userName()},
            {"port", port.name},
            {"model", textOrNull(read, port.identity.modelName)},
            {"serial", textOrNull(read, port.identity.serialNumber)},
            {"firmware_before", textOrNull(read, port.identity.firmwareVersion)},
            {"firmware_after", textOrNull(port.afterRead, port.after.firmwareVersion)},
            {"image", settings.imageFile},
            {"image_size", size >= 0 ? nlohmann::ordered_json(size) : nlohmann::ordered_json(nullptr)},
            {"image_sha256", digest.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(digest)},
            {"status", port.statusText()},
            {"confirm", confirmResultText(port.confirm)},
            {"duration_seconds", std::round((monotonicSeconds() - port.startSeconds) * 10.0) / 10.0},
        };
        // A failed append is marked on that camera alone, and the next camera's line is still
        // tried.
        port.recordFailed = !appendRecordLine(settings.recordFile, line);
    }
}
