#include "UpdateCommand.h"

#include "Logging.h"
#include "Platform.h"
#include "UpdateProgress.h"

#include <algorithm>
#include <cstdlib>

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

} // namespace

UpdateCommand::UpdateCommand(ClSerialContainer& container, std::vector<int32_t> positions, const CliOptions& options,
                             CliOutput& output, bool outIsTerminal)
    : container(container), positions(std::move(positions)), options(options), output(output),
      outIsTerminal(outIsTerminal)
{
}

int UpdateCommand::run()
{
    if (positions.size() == 1)
        return options.dryRun ? dryRunOne() : updateOne();
    return options.dryRun ? dryRunSeveral() : updateSeveral();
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

int UpdateCommand::updateOne()
{
    CameraIdentity identity;
    QueltFirmwareUpdate* created = nullptr;
    const CommandOutcome outcome =
        CameraCommands::prepareUpdate(&container, positions[0], options.file.c_str(), identity, created);
    if (outcome != CommandOutcome::Done)
        return output.finish(exitStatusFor(outcome), commandMessage(outcome));
    const std::unique_ptr<QueltFirmwareUpdate> job(created);
    output.text(identity.updateText().c_str());

    UpdateProgress progress(output.dataStream(), progressStyle(options.json, outIsTerminal));
    ParallelUpdate parallel;
    parallel.add(*job, positions[0]);
    runWatched(parallel, [&progress](const UpdateEvent& event) {
        progress.show(updateStatusText(event.status), event.progress, transferOf(event));
    });
    const std::string finalText = job->getStatusText().c_str();
    progress.finish(finalText, job->getProgress());
    return output.finish(jobStatus(*job), finalText, identityDetails(identity));
}

void UpdateCommand::runWatched(ParallelUpdate& parallel, const ParallelUpdate::EventShower& show)
{
    // Created once the cameras are prepared: until here an interrupt simply ends the program.
    platform::InterruptWatch interrupts;
    // The wait for events is the bounded pause; the look at the interrupts never blocks.
    parallel.run(show, [this, &interrupts, &parallel] {
        while (interrupts.wait(0))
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

void UpdateCommand::prepareEach()
{
    for (const int32_t position : positions) {
        Camera camera;
        camera.position = position;
        camera.name = portAt(&container, position)->getName().c_str();
        const LogTag tag(camera.name.c_str());
        QueltFirmwareUpdate* created = nullptr;
        const CommandOutcome outcome =
            CameraCommands::prepareUpdate(&container, position, options.file.c_str(), camera.identity, created);
        camera.job.reset(created);
        camera.identityRead = outcome == CommandOutcome::Done;
        if (outcome != CommandOutcome::Done) {
            camera.status = exitStatusFor(outcome);
            camera.statusText = commandMessage(outcome);
        } else {
            // The same image may fit one camera and not another: each is checked before any is written.
            const QueltFirmwareUpdate::ImageFit fit = camera.job->checkImageFile();
            if (!imageAccepted(fit)) {
                camera.job.reset();
                portAt(&container, position)->close();
                camera.status = ExitStatus::CommandFailed;
                camera.statusText = imageFitText(fit);
            }
        }
        cameras.push_back(std::move(camera));
    }
}

void UpdateCommand::runJobs()
{
    const UpdateProgress::Style style = progressStyle(options.json, outIsTerminal);
    std::vector<Camera*> running;
    for (Camera& camera : cameras) {
        if (camera.job) {
            output.text(camera.name + ": " + camera.identity.updateText().c_str());
            running.push_back(&camera);
        } else {
            output.text(camera.name + ": " + camera.statusText);
        }
    }
    LiveBoard board(output.dataStream(), running.size());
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
    return summarize();
}

int UpdateCommand::dryRunSeveral()
{
    for (const int32_t position : positions) {
        Camera camera;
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
        cameras.push_back(std::move(camera));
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
    ExitStatus worst = ExitStatus::Success;
    std::string failed;
    size_t failures = 0;
    for (const Camera& camera : cameras) {
        output.text(padded(camera.name, nameWidth) + "  " + padded(camera.identity.serialNumber.c_str(), serialWidth) +
                    "  " + camera.statusText);
        if (output.isJson()) {
            nlohmann::ordered_json result = {{"type", "result"}, {"port", camera.name}, {"index", camera.position},
                                             {"ok", camera.status == ExitStatus::Success},
                                             {"status", camera.statusText}};
            if (camera.identityRead)
                result.update(identityDetails(camera.identity));
            writeJsonLine(output.dataStream(), result);
        }
        if (camera.status != ExitStatus::Success) {
            ++failures;
            failed += (failed.empty() ? "" : ", ") + camera.name + " (" + camera.statusText + ")";
        }
        worst = std::max(worst, camera.status);
    }
    if (worst == ExitStatus::Success)
        return output.finish(worst, commandMessage(CommandOutcome::Done));
    return output.finish(worst, std::to_string(failures) + " of " + std::to_string(cameras.size()) +
                                    " ports failed: " + failed);
}
