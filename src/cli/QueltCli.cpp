#include "QueltCli.h"

#include "CameraCommands.h"
#include "ConsoleSession.h"
#include "DefectPixelMap.h"
#include "Logging.h"
#include "Platform.h"
#include "UpdateProgress.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

nlohmann::ordered_json identityDetails(const CameraIdentity& identity)
{
    return {{"model", identity.modelName.c_str()},
            {"serial", identity.serialNumber.c_str()},
            {"firmware", identity.firmwareVersion.c_str()}};
}

bool isIndexText(const std::string& text)
{
    // Nine digits at most keep the number inside a 32-bit position.
    if (text.empty() || text.size() > 9)
        return false;
    for (const char character : text)
        if (character < '0' || character > '9')
            return false;
    return true;
}

// The trace's debug console is standard error: standard output keeps carrying the
// data wherever it was sent (no console window takes it over) and stops buffering
// so that data and trace stay in order on a shared terminal.
void traceBesideOutput()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

} // namespace

QueltCli::QueltCli(const CliOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
                   bool outIsTerminal)
    : options(options), in(in), output(out, err, options.json), outIsTerminal(outIsTerminal)
{
}

std::optional<int32_t> QueltCli::findPort(ClSerialContainer& container, const std::string& text)
{
    const int32_t count = container.ports.count;
    if (text.empty())
        return count > 0 ? std::optional<int32_t>(0) : std::nullopt;
    for (int32_t position = 0; position < count; ++position)
        if (container.ports.items[position]->getName() == text.c_str())
            return position;
    if (isIndexText(text) && std::stoi(text) < count)
        return std::stoi(text);
    return std::nullopt;
}

int QueltCli::withOutputChecked(int status, std::ostream& out, std::ostream& err)
{
    if (out.flush())
        return status;
    err << "quelt-fwupgrade: standard output: write failed" << std::endl;
    return status == static_cast<int>(ExitStatus::Success) ? static_cast<int>(ExitStatus::OutputFailed) : status;
}

int QueltCli::run()
{
    if (options.trace) {
        // Standard output carries the data; the trace goes beside it.
        appLog.setConsoleStream(stderr);
        platform::setDebugConsoleOpener(&traceBesideOutput);
        openDebugConsole();
    }
    if (!options.clserialPath.empty()) {
        const platform::PathKind kind = platform::pathKind(options.clserialPath);
        if (kind == platform::PathKind::Missing)
            output.error("no such folder: " + options.clserialPath);
        else if (kind != platform::PathKind::Directory)
            output.error("not a folder: " + options.clserialPath);
    }
    ClSerialContainer container(String::String(options.clserialPath.c_str()));
    if (options.command == CliOptions::Command::Ports)
        return listPorts(container);

    if (container.ports.count == 0)
        return output.finish(ExitStatus::NoGrabber, commandMessage(CommandOutcome::NoGrabber));
    const std::optional<int32_t> position = findPort(container, options.port);
    if (!position)
        return output.finish(ExitStatus::NoGrabber, "no such port: " + options.port);
    if (options.trace)
        portAt(&container, *position)->getSerial()->echo = true;

    if (options.command == CliOptions::Command::Check)
        return check(container, *position);
    if (options.command == CliOptions::Command::Defpix)
        return defpix(*portAt(&container, *position));
    if (options.command == CliOptions::Command::Console)
        return console(*portAt(&container, *position));
    if (options.dryRun)
        return dryRun(container, *position);
    return update(container, *position);
}

int QueltCli::listPorts(ClSerialContainer& container)
{
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (int32_t position = 0; position < container.ports.count; ++position) {
        const String::String name = container.ports.items[position]->getName();
        output.text(std::to_string(position) + ": " + name.c_str());
        ports.push_back({{"index", position}, {"name", name.c_str()}});
    }
    const CommandOutcome outcome = container.ports.count > 0 ? CommandOutcome::Done : CommandOutcome::NoGrabber;
    return output.finish(exitStatusFor(outcome), commandMessage(outcome), {{"ports", ports}});
}

int QueltCli::check(ClSerialContainer& container, int32_t position)
{
    CameraIdentity identity;
    const CommandOutcome outcome = CameraCommands::check(&container, position, identity);
    if (outcome != CommandOutcome::Done)
        return output.finish(exitStatusFor(outcome), commandMessage(outcome));
    output.text(identity.checkText().c_str());
    return output.finish(ExitStatus::Success, commandMessage(outcome), identityDetails(identity));
}

int QueltCli::dryRun(ClSerialContainer& container, int32_t position)
{
    CameraIdentity identity;
    QueltFirmwareUpdate::ImageFit fit = QueltFirmwareUpdate::ImageFit::Refused;
    const CommandOutcome outcome =
        CameraCommands::dryRunUpdate(&container, position, options.file.c_str(), identity, fit);
    if (outcome != CommandOutcome::Done)
        return output.finish(exitStatusFor(outcome), commandMessage(outcome));
    const bool accepted =
        fit == QueltFirmwareUpdate::ImageFit::Primary || fit == QueltFirmwareUpdate::ImageFit::Secondary;
    if (accepted)
        output.text(imageFitText(fit));
    return output.finish(accepted ? ExitStatus::Success : ExitStatus::NoValidCamera, imageFitText(fit),
                         identityDetails(identity));
}

int QueltCli::update(ClSerialContainer& container, int32_t position)
{
    CameraIdentity identity;
    QueltFirmwareUpdate* created = nullptr;
    const CommandOutcome outcome =
        CameraCommands::prepareUpdate(&container, position, options.file.c_str(), identity, created);
    if (outcome != CommandOutcome::Done)
        return output.finish(exitStatusFor(outcome), commandMessage(outcome));
    const std::unique_ptr<QueltFirmwareUpdate> job(created);
    output.text(identity.updateText().c_str());

    UpdateOwner owner;
    owner.firmwareUpdate = job.get();
    std::thread worker = startUpdateThread(owner);
    const UpdateProgress::Style style = options.json   ? UpdateProgress::Style::Json
                                        : outIsTerminal ? UpdateProgress::Style::LiveLine
                                                        : UpdateProgress::Style::Lines;
    UpdateProgress progress(output.dataStream(), style);
    platform::InterruptWatch interrupts;
    bool flashNoticeShown = false;
    while (owner.updateThreadHandle.load(std::memory_order_acquire)) {
        progress.show(job->getStatusText().c_str(), job->getProgress());
        if (!interrupts.wait(pollIntervalMs) || job->requestAbort())
            continue;
        if (flashNoticeShown) {
            // Asked twice: the operator takes the half-written camera upon himself.
            appLog.log(LogLevel::Error, __FILE__, "QueltCli::update", "interrupted while the camera writes its flash");
            output.error("interrupted");
            std::_Exit(static_cast<int>(ExitStatus::Interrupted));
        }
        output.error(flashingNotice);
        flashNoticeShown = true;
    }
    worker.join();
    const std::string finalText = job->getStatusText().c_str();
    progress.finish(finalText, job->getProgress());
    const bool done = finalText == updateStatusText(UpdateStatusCode::Done);
    const ExitStatus status = job->abortRequested() ? ExitStatus::Interrupted
                              : done                ? ExitStatus::Success
                                                    : ExitStatus::CommandFailed;
    return output.finish(status, finalText, identityDetails(identity));
}

int QueltCli::defpix(ClSerialPort& port)
{
    const DefectMapOutcome outcome = DefectPixelMapUpload::run(
        port, [this] { return String::String(options.file.c_str()); },
        [this](const DefectMapEntry& entry) {
            output.item(defectMapEntryText(entry).c_str(),
                        {{"type", "entry"}, {"x", entry.x}, {"y", entry.y}, {"type_code", entry.type}});
        });
    const ExitStatus status = exitStatusFor(outcome);
    if (status == ExitStatus::Success)
        output.text(defectMapMessage(outcome));
    return output.finish(status, defectMapMessage(outcome));
}

int QueltCli::console(ClSerialPort& port)
{
    try {
        ServiceConsole::openPort(port);
    } catch (int) {
        return output.finish(ExitStatus::NoCamera, commandMessage(CommandOutcome::NoConnection));
    }
    ConsoleSession(port, output).run(in);
    return output.finish(ExitStatus::Success, commandMessage(CommandOutcome::Done));
}
