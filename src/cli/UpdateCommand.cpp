#include "UpdateCommand.h"

#include "HistoryCommand.h"
#include "Logging.h"
#include "Platform.h"
#include "ThreadStart.h"
#include "UpdateProgress.h"
#include "UpdateRecord.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

UpdateProgress::Style progressStyle(bool json, bool terminal)
{
    return json       ? UpdateProgress::Style::Json
           : terminal ? UpdateProgress::Style::LiveLine
                      : UpdateProgress::Style::Lines;
}

UpdateProgress::Transfer transferOf(const UpdateEvent& event)
{
    return {event.bytesSent, event.bytesTotal, event.seconds};
}

std::string padded(const std::string& text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

UpdateRunSettings runSettings(const CliOptions& options, std::vector<int32_t> positions, const std::string& record)
{
    UpdateRunSettings settings;
    settings.imageFile = options.file;
    settings.positions = std::move(positions);
    settings.expectedSha256 = options.sha256;
    settings.recordFile = record;
    settings.confirm = options.confirm;
    settings.confirmTimeoutSeconds = options.confirmTimeoutSeconds;
    settings.expectVersion = options.expectVersion;
    return settings;
}

ExitStatus refusalStatus(RunRefusal refusal)
{
    return refusal == RunRefusal::RecordIsImage || refusal == RunRefusal::RecordUnwritable ? ExitStatus::RecordFailed
                                                                                           : ExitStatus::ImageChecksum;
}

} // namespace

UpdateCommand::UpdateCommand(ClSerialContainer& container, std::vector<int32_t> positions, const CliOptions& options,
                             CliOutput& output, bool outIsTerminal)
    : positions(positions), options(options), output(output), outIsTerminal(outIsTerminal),
      // A dry run writes no record: the settings file is not even read for it.
      record(options.dryRun ? RecordName() : recordFileName(options.recordFile)),
      updateRun(container, runSettings(options, positions, record.path))
{
}

int UpdateCommand::run()
{
    // Every refusal comes before any camera is opened. An update never runs without the
    // record it was asked for, and what the settings ask for is unknown here.
    if (record.settingsUnreadable) {
        output.error(unreadableSettingsText());
        return output.finish(ExitStatus::RecordFailed,
                             "the update record the settings may name cannot be known; nothing was written");
    }
    const RunRefusal refusal = updateRun.check(!options.dryRun);
    if (refusal != RunRefusal::None)
        return output.finish(refusalStatus(refusal), updateRun.refusalText());
    return options.dryRun ? dryRun() : update();
}

int UpdateCommand::dryRun()
{
    updateRun.dryRun();
    if (several())
        return summarize();
    const PortOutcome& port = updateRun.outcomes().front();
    if (!port.identityRead())
        return output.finish(exitStatusFor(port.reading), commandMessage(port.reading));
    if (imageAccepted(port.fit))
        output.text(imageFitText(port.fit));
    return output.finish(imageAccepted(port.fit) ? ExitStatus::Success : ExitStatus::NoValidCamera,
                         imageFitText(port.fit), identityDetails(port.identity));
}

int UpdateCommand::update()
{
    // From the first camera read on, an interrupt no longer ends the program at once:
    // until a camera is written the run simply ends without writing any.
    platform::InterruptWatch interrupts;
    const bool anyJob = updateRun.prepare();
    if (anyJob && interrupts.wait(0)) {
        updateRun.cancel();
        return several() ? summarize() : finishOne();
    }
    const std::string& digest = updateRun.imageDigest();
    // The digest line is shown with one port only when traceability was asked for,
    // so that the plain single-port output stays as it always was.
    const bool showDigest =
        !digest.empty() && (several() || options.confirm || !options.sha256.empty() || !record.path.empty());
    const std::vector<PortOutcome>& ports = updateRun.outcomes();
    if (several() && showDigest)
        output.text("image " + options.file + " SHA-256 " + digest);
    for (size_t i = 0; i < ports.size(); ++i) {
        const bool runs = updateRun.job(i) != nullptr;
        if (runs || several())
            output.text(prefix(ports[i]) + (runs ? ports[i].identity.updateText().c_str() : ports[i].statusText()));
    }
    if (!several() && anyJob && showDigest)
        output.text("image " + options.file + " SHA-256 " + digest);
    if (!runShown(interrupts))
        return output.finish(ExitStatus::CommandFailed, UpdateRun::noThreadText);
    // Ended at once, the outcomes are those the run told of then.
    for (const PortOutcome& port : updateRun.outcomes())
        if (port.confirm != ConfirmResult::NotAsked)
            showConfirmation(port);
    for (const PortOutcome& port : updateRun.outcomes())
        if (port.recordFailed)
            output.error("the update record could not be written: " + record.path);
    const int status = several() ? summarize() : finishOne();
    if (endedAtOnce) {
        // The cameras writing their flash are not waited for: the jobs are left behind.
        output.dataStream().flush();
        output.errorStream().flush();
        endProcess(status);
    }
    return status;
}

bool UpdateCommand::runShown(platform::InterruptWatch& interrupts)
{
    const UpdateProgress::Style style = progressStyle(options.json, outIsTerminal);
    const std::vector<PortOutcome>& ports = updateRun.outcomes();
    size_t running = 0;
    for (size_t i = 0; i < ports.size(); ++i)
        running += updateRun.job(i) ? 1 : 0;
    LiveBoard board(output.dataStream(), running, static_cast<size_t>(platform::terminalColumns(stdout)));
    std::vector<std::unique_ptr<UpdateProgress>> shown(ports.size());
    size_t row = 0;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (!updateRun.job(i))
            continue;
        if (several())
            shown[i] =
                std::make_unique<UpdateProgress>(output.dataStream(), style, ports[i].name + ": ", portTag(ports[i]),
                                                 style == UpdateProgress::Style::LiveLine ? &board : nullptr, row++);
        else
            shown[i] = std::make_unique<UpdateProgress>(output.dataStream(), style);
    }
    // The stop is asked for as each interrupt comes, on a thread of its own: it never waits
    // behind an output stream nobody reads. What to tell about it is left to the loop below.
    std::atomic<int> unstoppable{0};
    const auto takeInterrupt = [this, &unstoppable] {
        if (updateRun.requestStop() == UpdateRun::StopReply::FlashFinishes && unstoppable++ > 0)
            endAtOnce();
    };
    std::atomic<bool> watching{true};
    std::thread watcher;
    const auto startWatcher = [&interrupts, &watching, &takeInterrupt, &watcher] {
        try {
            watcher = startThread([&interrupts, &watching, &takeInterrupt] {
                while (watching)
                    if (interrupts.wait(ParallelUpdate::waitMs))
                        takeInterrupt();
            });
            return true;
        } catch (...) {
            return false;
        }
    };
    // The watcher starts once every job is in place (a stop it asks for finds them all)
    // and before any touches its camera: without it, the run does not start at all.
    if (!updateRun.start(startWatcher))
        return false;
    const platform::InterruptsElsewhere notHere;
    std::vector<RunEvent> events;
    while (!updateRun.finished() && !endedAtOnce) {
        events.clear();
        // The wait for events is the bounded pause; the look at the interrupts never blocks.
        updateRun.takeEvents(events, ParallelUpdate::waitMs);
        for (const RunEvent& event : events) {
            if (event.kind != RunEvent::Kind::Job)
                continue;
            UpdateProgress& progress = *shown[static_cast<size_t>(event.job.port)];
            if (event.job.kind == UpdateEvent::Kind::End)
                progress.finish(updateStatusText(event.job.status), event.job.progress);
            else
                progress.show(updateStatusText(event.job.status), event.job.progress, transferOf(event.job));
        }
        if (unstoppable > 0 && !flashNoticeShown) {
            output.error(flashingNotice);
            flashNoticeShown = true;
        }
    }
    watching = false;
    // Ended at once, the watcher ends the process in a moment if this thread cannot.
    if (endedAtOnce)
        watcher.detach();
    else if (watcher.joinable()) // a run without a job needs none
        watcher.join();
    if (several() && style == UpdateProgress::Style::LiveLine)
        board.close();
    return true;
}

void UpdateCommand::endAtOnce()
{
    // Asked twice: the operator takes the half-written cameras upon himself. The run
    // ends without waiting for them; when it has begun its record lines already, it
    // finishes within moments on its own.
    appLog.log(LogLevel::Error, __FILE__, "UpdateCommand::endAtOnce", "interrupted while the camera writes its flash");
    if (!updateRun.endNow())
        return;
    endedAtOnce = true;
    // The records are written: the showing thread now writes the result and ends the
    // process, unless an output nobody reads holds it. Then the end comes from here.
    platform::sleepMs(endAtOnceMs);
    endProcess(static_cast<int>(worstStatus()));
}

void UpdateCommand::endProcess(int status)
{
    // Standard output is not flushed here: it may be what blocks.
    appLog.end();
    std::_Exit(status);
}

std::string UpdateCommand::prefix(const PortOutcome& port) const
{
    return several() ? port.name + ": " : "";
}

ExitStatus UpdateCommand::portStatus(const PortOutcome& port) const
{
    if (port.cutShort)
        return ExitStatus::Interrupted;
    if (!port.identityRead())
        return exitStatusFor(port.reading);
    if (!port.ran)
        return options.dryRun && !imageAccepted(port.fit) ? ExitStatus::NoValidCamera
               : options.dryRun                           ? ExitStatus::Success
                                                          : ExitStatus::CommandFailed;
    if (port.interrupted)
        return ExitStatus::Interrupted;
    if (port.status != UpdateStatusCode::Done)
        return ExitStatus::CommandFailed;
    switch (port.confirm) {
    case ConfirmResult::NotAsked:
    case ConfirmResult::Confirmed:
        break;
    case ConfirmResult::Unconfirmed:
        return ExitStatus::Unconfirmed;
    case ConfirmResult::UnexpectedVersion:
        return ExitStatus::UnexpectedVersion;
    case ConfirmResult::Interrupted:
        return ExitStatus::Interrupted;
    }
    return ExitStatus::Success;
}

nlohmann::ordered_json UpdateCommand::portTag(const PortOutcome& port) const
{
    return {{"port", port.name}, {"index", port.position}};
}

nlohmann::ordered_json UpdateCommand::resultDetails(const PortOutcome& port) const
{
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    if (port.identityRead())
        details.update(identityDetails(port.identity));
    if (!updateRun.imageDigest().empty())
        details["image_sha256"] = updateRun.imageDigest();
    if (port.confirm != ConfirmResult::NotAsked) {
        details["confirm"] = confirmResultText(port.confirm);
        details["firmware_after"] = textOrNull(port.afterRead, port.after.firmwareVersion);
    }
    if (port.recordFailed)
        details["record_written"] = false;
    return details;
}

std::string UpdateCommand::outcomeText(const PortOutcome& port) const
{
    if (port.confirm == ConfirmResult::Confirmed)
        return port.statusText() + ", firmware " + port.identity.firmwareVersion.c_str() + " → " +
               port.after.firmwareVersion.c_str();
    return port.resultText();
}

void UpdateCommand::showConfirmation(const PortOutcome& port)
{
    const bool confirmed = port.confirm == ConfirmResult::Confirmed;
    const std::string before = port.identity.firmwareVersion.c_str();
    const std::string line =
        confirmed ? "firmware " + before + " → " + port.after.firmwareVersion.c_str() : outcomeText(port);
    nlohmann::ordered_json event = {{"type", "confirm"},
                                    {"ok", confirmed},
                                    {"result", confirmResultText(port.confirm)},
                                    {"before", before},
                                    {"after", textOrNull(port.afterRead, port.after.firmwareVersion)},
                                    {"model", textOrNull(port.afterRead, port.after.modelName)},
                                    {"serial", textOrNull(port.afterRead, port.after.serialNumber)}};
    if (!confirmed)
        event["reason"] = port.confirmReason;
    if (several())
        event.update(portTag(port));
    output.item(prefix(port) + line, event);
}

ExitStatus UpdateCommand::worstStatus() const
{
    ExitStatus worst = ExitStatus::Success;
    for (const PortOutcome& port : updateRun.outcomes())
        worst = std::max({worst, portStatus(port), port.recordFailed ? ExitStatus::RecordFailed : ExitStatus::Success});
    return worst;
}

int UpdateCommand::finishOne()
{
    const PortOutcome& port = updateRun.outcomes().front();
    const ExitStatus status = worstStatus();
    if (!port.ran)
        return output.finish(status, port.statusText());
    return output.finish(status, outcomeText(port), resultDetails(port));
}

int UpdateCommand::summarize()
{
    const std::vector<PortOutcome>& ports = updateRun.outcomes();
    size_t nameWidth = 4;
    size_t serialWidth = 6;
    for (const PortOutcome& port : ports) {
        nameWidth = std::max(nameWidth, port.name.size());
        serialWidth = std::max(serialWidth, static_cast<size_t>(port.identity.serialNumber.length()));
    }
    output.text(padded("port", nameWidth) + "  " + padded("serial", serialWidth) + "  result");
    const ExitStatus worst = worstStatus();
    std::string failed;
    size_t failures = 0;
    for (const PortOutcome& port : ports) {
        const ExitStatus status = portStatus(port);
        output.text(padded(port.name, nameWidth) + "  " + padded(port.identity.serialNumber.c_str(), serialWidth) +
                    "  " + outcomeText(port));
        if (output.isJson()) {
            nlohmann::ordered_json result = {{"type", "result"},
                                             {"port", port.name},
                                             {"index", port.position},
                                             {"ok", status == ExitStatus::Success},
                                             {"status", outcomeText(port)}};
            result.update(resultDetails(port));
            writeJsonLine(output.dataStream(), result);
        }
        if (status != ExitStatus::Success) {
            ++failures;
            failed += (failed.empty() ? "" : ", ") + port.name + " (" + outcomeText(port) + ")";
        }
    }
    if (worst == ExitStatus::Success)
        return output.finish(worst, commandMessage(CommandOutcome::Done));
    if (failures == 0)
        return output.finish(worst, "the update record could not be written: " + record.path);
    return output.finish(worst,
                         std::to_string(failures) + " of " + std::to_string(ports.size()) + " ports failed: " + failed);
}
