#include "UpdateCommand.h"

#include "Logging.h"
#include "Platform.h"
#include "UpdateProgress.h"
#include "UpdateRecord.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

nlohmann::ordered_json identityDetails(const CameraIdentity& identity)
{
    return {{"model", identity.modelName.c_str()},
            {"serial", identity.serialNumber.c_str()},
            {"firmware", identity.firmwareVersion.c_str()}};
}

UpdateProgress::Style progressStyle(bool json, bool terminal)
{
    return json ? UpdateProgress::Style::Json : terminal ? UpdateProgress::Style::LiveLine : UpdateProgress::Style::Lines;
}

bool imageAccepted(QueltFirmwareUpdate::ImageFit fit)
{
    return fit == QueltFirmwareUpdate::ImageFit::Primary || fit == QueltFirmwareUpdate::ImageFit::Secondary;
}

UpdateProgress::Transfer transferOf(const UpdateEvent& event)
{
    return {event.bytesSent, event.bytesTotal, event.seconds};
}

std::string padded(const std::string& text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string lowerCase(std::string text)
{
    for (char& character : text)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return text;
}

nlohmann::ordered_json textOrNull(bool known, const String::String& text)
{
    return known ? nlohmann::ordered_json(text.c_str()) : nlohmann::ordered_json(nullptr);
}

} // namespace

UpdateCommand::UpdateCommand(ClSerialContainer& container, std::vector<int32_t> positions, const CliOptions& options,
                             CliOutput& output, bool outIsTerminal)
    : container(container), positions(std::move(positions)), options(options), output(output),
      outIsTerminal(outIsTerminal)
{
}

int UpdateCommand::run()
{
    if (options.dryRun)
        return positions.size() == 1 ? dryRunOne() : dryRunSeveral();

    // Both refusals come before any camera is opened.
    recordPath = recordFileName(options.recordFile);
    if (!recordPath.empty() && !platform::appendToFile(recordPath, ""))
        return output.finish(ExitStatus::RecordFailed, "the update record cannot be written: " + recordPath);
    imageDigest = imageSha256(options.file, imageSize);
    if (!options.sha256.empty() && lowerCase(options.sha256) != imageDigest)
        return output.finish(ExitStatus::ImageChecksum,
                             "the image's SHA-256 is " + (imageDigest.empty() ? "unknown (unreadable)" : imageDigest) +
                                 ", not the expected " + lowerCase(options.sha256) + "; nothing was written");
    showDigest = !imageDigest.empty() &&
                 (positions.size() > 1 || options.confirm || !options.sha256.empty() || !recordPath.empty());
    return positions.size() == 1 ? updateOne() : updateSeveral();
}

int UpdateCommand::dryRunOne()
{
    CameraIdentity identity;
    QueltFirmwareUpdate::ImageFit fit = QueltFirmwareUpdate::ImageFit::Refused;
    const CommandOutcome outcome =
        CameraCommands::dryRunUpdate(&container, positions[0], options.file.c_str(), identity, fit);
    if (outcome != CommandOutcome::Done)
        return output.finish(exitStatusFor(outcome), commandMessage(outcome));
    if (imageAccepted(fit))
        output.text(imageFitText(fit));
    return output.finish(imageAccepted(fit) ? ExitStatus::Success : ExitStatus::NoValidCamera, imageFitText(fit),
                         identityDetails(identity));
}

void UpdateCommand::prepare(Camera& camera)
{
    camera.name = portAt(&container, camera.position)->getName().c_str();
    camera.startTime = std::time(nullptr);
    camera.startSeconds = monotonicSeconds();
    QueltFirmwareUpdate* created = nullptr;
    const CommandOutcome outcome =
        CameraCommands::prepareUpdate(&container, camera.position, options.file.c_str(), camera.identity, created);
    camera.job.reset(created);
    camera.identityRead = outcome == CommandOutcome::Done;
    if (outcome != CommandOutcome::Done) {
        camera.status = exitStatusFor(outcome);
        camera.statusText = commandMessage(outcome);
    }
}

int UpdateCommand::updateOne()
{
    cameras.emplace_back();
    Camera& camera = cameras.back();
    camera.position = positions[0];
    prepare(camera);
    if (!camera.job) {
        record(camera);
        return output.finish(camera.status, camera.statusText);
    }
    output.text(camera.identity.updateText().c_str());
    if (showDigest)
        output.text("image " + options.file + " SHA-256 " + imageDigest);

    UpdateProgress progress(output.dataStream(), progressStyle(options.json, outIsTerminal));
    ParallelUpdate parallel;
    parallel.add(*camera.job, camera.position);
    runWatched(parallel, [&progress](const UpdateEvent& event) {
        progress.show(updateStatusText(event.status), event.progress, transferOf(event));
    });
    camera.statusText = camera.job->getStatusText().c_str();
    progress.finish(camera.statusText, camera.job->getProgress());
    camera.status = jobStatus(*camera.job);
    if (options.confirm)
        confirmEach();
    record(camera);
    const ExitStatus status = recordFailed ? std::max(camera.status, ExitStatus::RecordFailed) : camera.status;
    return output.finish(status, outcomeText(camera), resultDetails(camera));
}

std::string UpdateCommand::prefix(const Camera& camera) const
{
    return cameras.size() > 1 ? camera.name + ": " : "";
}

void UpdateCommand::runWatched(ParallelUpdate& parallel, const ParallelUpdate::EventShower& show)
{
    interrupts = std::make_unique<platform::InterruptWatch>();
    // The wait for events is the bounded pause; the look at the interrupts never blocks.
    parallel.run(show, [this, &parallel] {
        while (interrupts->wait(0))
            interrupted(parallel);
    });
}

void UpdateCommand::interrupted(ParallelUpdate& parallel)
{
    if (parallel.requestAbort())
        return;
    if (flashNoticeShown) {
        // Asked twice: the operator takes the half-written cameras upon himself.
        appLog.log(LogLevel::Error, __FILE__, "UpdateCommand::interrupted", "interrupted while the camera writes its flash");
        output.error("interrupted");
        std::_Exit(static_cast<int>(ExitStatus::Interrupted));
    }
    output.error(flashingNotice);
    flashNoticeShown = true;
}

ExitStatus UpdateCommand::jobStatus(const QueltFirmwareUpdate& job)
{
    if (job.abortRequested())
        return ExitStatus::Interrupted;
    return job.getStatus() == UpdateStatusCode::Done ? ExitStatus::Success : ExitStatus::CommandFailed;
}

nlohmann::ordered_json UpdateCommand::portTag(const Camera& camera) const
{
    return {{"port", camera.name}, {"index", camera.position}};
}

nlohmann::ordered_json UpdateCommand::resultDetails(const Camera& camera) const
{
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    if (camera.identityRead)
        details.update(identityDetails(camera.identity));
    if (!imageDigest.empty())
        details["image_sha256"] = imageDigest;
    if (!camera.confirmResult.empty()) {
        details["confirm"] = camera.confirmResult;
        details["firmware_after"] = textOrNull(camera.afterRead, camera.after.firmwareVersion);
    }
    return details;
}

std::string UpdateCommand::outcomeText(const Camera& camera) const
{
    if (camera.confirmResult == "confirmed")
        return camera.statusText + ", firmware " + camera.identity.firmwareVersion.c_str() + " → " +
               camera.after.firmwareVersion.c_str();
    if (!camera.confirmResult.empty())
        return (camera.confirmResult == "unconfirmed" ? "unconfirmed: " : "unexpected version: ") +
               camera.confirmReason;
    return camera.statusText;
}

void UpdateCommand::confirm(Camera& camera, const std::function<bool()>& stopped)
{
    const LogTag tag(cameras.size() > 1 ? camera.name.c_str() : "");
    const CommandOutcome outcome = CameraCommands::readAfterRestart(
        &container, camera.position, options.confirmTimeoutSeconds * 1000u, camera.after, stopped);
    camera.afterRead = outcome == CommandOutcome::Done;
    camera.confirmResult = "unconfirmed";
    camera.status = ExitStatus::Unconfirmed;
    if (!camera.afterRead && stopped()) {
        camera.confirmReason = "interrupted before the camera answered";
        camera.status = ExitStatus::Interrupted;
    } else if (!camera.afterRead) {
        camera.confirmReason = "no answer within " + std::to_string(options.confirmTimeoutSeconds) + " s of the restart";
    } else if (camera.after.serialNumber != camera.identity.serialNumber) {
        camera.confirmReason = std::string("serial number ") + camera.after.serialNumber.c_str() + " is not " +
                               camera.identity.serialNumber.c_str();
    } else if (camera.after.modelName != camera.identity.modelName) {
        camera.confirmReason =
            std::string("model ") + camera.after.modelName.c_str() + " is not " + camera.identity.modelName.c_str();
    } else if (!options.expectVersion.empty() && camera.after.firmwareVersion != options.expectVersion.c_str()) {
        camera.confirmResult = "unexpected_version";
        camera.confirmReason = std::string("firmware ") + camera.after.firmwareVersion.c_str() + " is not " +
                               options.expectVersion;
        camera.status = ExitStatus::UnexpectedVersion;
    } else {
        camera.confirmResult = "confirmed";
        camera.status = ExitStatus::Success;
    }
}

void UpdateCommand::showConfirmation(const Camera& camera)
{
    const std::string before = camera.identity.firmwareVersion.c_str();
    const std::string after = camera.after.firmwareVersion.c_str();
    const std::string line = camera.confirmResult == "confirmed"
                                 ? "firmware " + before + " → " + after
                                 : outcomeText(camera);
    nlohmann::ordered_json event = {{"type", "confirm"},
                                    {"ok", camera.confirmResult == "confirmed"},
                                    {"result", camera.confirmResult},
                                    {"before", before},
                                    {"after", textOrNull(camera.afterRead, camera.after.firmwareVersion)},
                                    {"model", textOrNull(camera.afterRead, camera.after.modelName)},
                                    {"serial", textOrNull(camera.afterRead, camera.after.serialNumber)}};
    if (camera.confirmResult != "confirmed")
        event["reason"] = camera.confirmReason;
    if (cameras.size() > 1)
        event.update(portTag(camera));
    output.item(prefix(camera) + line, event);
}

void UpdateCommand::confirmEach()
{
    // Each camera boots on its own: they are asked side by side, not one after another.
    // An interrupt ends the asking, not the program: what was written is still recorded.
    if (!interrupts)
        interrupts = std::make_unique<platform::InterruptWatch>();
    std::atomic<bool> stop{false};
    std::atomic<size_t> asking{0};
    std::vector<std::thread> askers;
    for (Camera& camera : cameras)
        if (camera.job && camera.status == ExitStatus::Success) {
            ++asking;
            askers.emplace_back([this, &camera, &stop, &asking] {
                confirm(camera, [&stop] { return stop.load(); });
                --asking;
            });
        }
    while (asking > 0 && !stop)
        stop = interrupts->wait(100);
    for (std::thread& asker : askers)
        asker.join();
    for (const Camera& camera : cameras)
        if (!camera.confirmResult.empty())
            showConfirmation(camera);
}

void UpdateCommand::record(const Camera& camera)
{
    if (recordPath.empty())
        return;
    const std::time_t end = std::time(nullptr);
    nlohmann::ordered_json line = {
        {"start", platform::utcTimeText(camera.startTime)},
        {"end", platform::utcTimeText(end)},
        {"host", platform::computerName()},
        {"user", platform::userName()},
        {"port", camera.name},
        {"model", textOrNull(camera.identityRead, camera.identity.modelName)},
        {"serial", textOrNull(camera.identityRead, camera.identity.serialNumber)},
        {"firmware_before", textOrNull(camera.identityRead, camera.identity.firmwareVersion)},
        {"firmware_after", textOrNull(camera.afterRead, camera.after.firmwareVersion)},
        {"image", options.file},
        {"image_size", imageSize >= 0 ? nlohmann::ordered_json(imageSize) : nlohmann::ordered_json(nullptr)},
        {"image_sha256", imageDigest.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(imageDigest)},
        {"status", camera.statusText},
        {"confirm", camera.confirmResult.empty() ? "not asked" : camera.confirmResult},
        {"duration_seconds", std::round((monotonicSeconds() - camera.startSeconds) * 10.0) / 10.0},
    };
    if (!appendRecordLine(recordPath, line)) {
        output.error("the update record could not be written: " + recordPath);
        recordFailed = true;
    }
}

void UpdateCommand::prepareEach()
{
    for (const int32_t position : positions) {
        cameras.emplace_back();
        Camera& camera = cameras.back();
        camera.position = position;
        const LogTag tag(portAt(&container, position)->getName());
        prepare(camera);
        if (!camera.job)
            continue;
        // The same image may fit one camera and not another: each is checked before any is written.
        const QueltFirmwareUpdate::ImageFit fit = camera.job->checkImageFile();
        if (!imageAccepted(fit)) {
            camera.job.reset();
            portAt(&container, position)->close();
            camera.status = ExitStatus::CommandFailed;
            camera.statusText = imageFitText(fit);
        }
    }
}

void UpdateCommand::runJobs()
{
    const UpdateProgress::Style style = progressStyle(options.json, outIsTerminal);
    if (showDigest)
        output.text("image " + options.file + " SHA-256 " + imageDigest);
    std::vector<Camera*> running;
    for (Camera& camera : cameras) {
        if (camera.job) {
            output.text(camera.name + ": " + camera.identity.updateText().c_str());
            running.push_back(&camera);
        } else {
            output.text(camera.name + ": " + camera.statusText);
        }
    }
    LiveBoard board(output.dataStream(), running.size(), static_cast<size_t>(platform::terminalColumns(stdout)));
    std::vector<std::unique_ptr<UpdateProgress>> shown(static_cast<size_t>(container.ports.count));
    ParallelUpdate parallel;
    for (size_t row = 0; row < running.size(); ++row) {
        Camera& camera = *running[row];
        camera.job->setLogTag(camera.name.c_str());
        parallel.add(*camera.job, camera.position);
        shown[static_cast<size_t>(camera.position)] = std::make_unique<UpdateProgress>(
            output.dataStream(), style, camera.name + ": ", portTag(camera),
            style == UpdateProgress::Style::LiveLine ? &board : nullptr, row);
    }
    runWatched(parallel, [&shown](const UpdateEvent& event) {
        shown[static_cast<size_t>(event.port)]->show(updateStatusText(event.status), event.progress,
                                                     transferOf(event));
    });
    for (Camera* camera : running) {
        camera->statusText = camera->job->getStatusText().c_str();
        camera->status = jobStatus(*camera->job);
        shown[static_cast<size_t>(camera->position)]->finish(camera->statusText, camera->job->getProgress());
    }
    if (style == UpdateProgress::Style::LiveLine)
        board.close();
}

int UpdateCommand::updateSeveral()
{
    prepareEach();
    runJobs();
    if (options.confirm)
        confirmEach();
    for (const Camera& camera : cameras)
        record(camera);
    return summarize();
}

int UpdateCommand::dryRunSeveral()
{
    for (const int32_t position : positions) {
        cameras.emplace_back();
        Camera& camera = cameras.back();
        camera.position = position;
        camera.name = portAt(&container, position)->getName().c_str();
        const LogTag tag(camera.name.c_str());
        QueltFirmwareUpdate::ImageFit fit = QueltFirmwareUpdate::ImageFit::Refused;
        const CommandOutcome outcome =
            CameraCommands::dryRunUpdate(&container, position, options.file.c_str(), camera.identity, fit);
        camera.identityRead = outcome == CommandOutcome::Done;
        if (outcome != CommandOutcome::Done) {
            camera.status = exitStatusFor(outcome);
            camera.statusText = commandMessage(outcome);
        } else {
            camera.status = imageAccepted(fit) ? ExitStatus::Success : ExitStatus::NoValidCamera;
            camera.statusText = imageFitText(fit);
        }
    }
    return summarize();
}

int UpdateCommand::summarize()
{
    size_t nameWidth = 4;
    size_t serialWidth = 6;
    for (const Camera& camera : cameras) {
        nameWidth = std::max(nameWidth, camera.name.size());
        serialWidth = std::max(serialWidth, static_cast<size_t>(camera.identity.serialNumber.length()));
    }
    output.text(padded("port", nameWidth) + "  " + padded("serial", serialWidth) + "  result");
    ExitStatus worst = recordFailed ? ExitStatus::RecordFailed : ExitStatus::Success;
    std::string failed;
    size_t failures = 0;
    for (const Camera& camera : cameras) {
        output.text(padded(camera.name, nameWidth) + "  " + padded(camera.identity.serialNumber.c_str(), serialWidth) +
                    "  " + outcomeText(camera));
        if (output.isJson()) {
            nlohmann::ordered_json result = {{"type", "result"}, {"port", camera.name}, {"index", camera.position},
                                             {"ok", camera.status == ExitStatus::Success},
                                             {"status", outcomeText(camera)}};
            result.update(resultDetails(camera));
            writeJsonLine(output.dataStream(), result);
        }
        if (camera.status != ExitStatus::Success) {
            ++failures;
            failed += (failed.empty() ? "" : ", ") + camera.name + " (" + outcomeText(camera) + ")";
        }
        worst = std::max(worst, camera.status);
    }
    if (worst == ExitStatus::Success)
        return output.finish(worst, commandMessage(CommandOutcome::Done));
    if (failures == 0)
        return output.finish(worst, "the update record could not be written: " + recordPath);
    return output.finish(worst, std::to_string(failures) + " of " + std::to_string(cameras.size()) +
                                    " ports failed: " + failed);
}
