/*
 * Runs one parsed command. run first sets up tracing, then handles history and the defect-map dry
 * run, which need no ports at all. Next it warns about a bad Camera Link folder, builds the port
 * container and either lists its ports or turns the named ports into positions. The first position
 * goes to check, defpix or console, and every position goes to UpdateCommand. Each handler ends
 * through CliOutput::finish, which writes the JSON result and the failure message and returns the
 * exit status as a number.
 */
#include "QueltCli.h"

#include "CameraCommands.h"
#include "ConsoleSession.h"
#include "DefectPixelMap.h"
#include "HistoryCommand.h"
#include "Logging.h"
#include "Platform.h"
#include "UpdateCommand.h"

#include <algorithm>
#include <cstdio>

namespace {

// Only plain decimal digits count as an index: "", "-1" and "+1" are refused.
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
    // With no buffer, every write to standard output goes out at once, between the trace lines on
    // standard error.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

} // namespace

// The output's JSON mode comes from the options; outIsTerminal later chooses how the update shows
// its progress.
QueltCli::QueltCli(const CliOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
                   bool outIsTerminal)
    : options(options), in(in), output(out, err, options.json), outIsTerminal(outIsTerminal)
{
}

std::optional<int32_t> QueltCli::findPort(ClSerialContainer& container, const std::string& text)
{
    const int32_t count = container.ports.count;
    // No name given means port 0, as long as the grabber has any port.
    if (text.empty())
        return count > 0 ? std::optional<int32_t>(0) : std::nullopt;
    // Names are compared before indexes, so a port whose display name is "1" is found by that name
    // even when an index 1 exists.
    for (int32_t position = 0; position < count; ++position)
        if (container.ports.items[position]->getName() == text.c_str())
            return position;
    // An index must lie below the port count: with 3 ports, "2" gives 2 and "3" gives nothing.
    if (isIndexText(text) && std::stoi(text) < count)
        return std::stoi(text);
    return std::nullopt;
}

int QueltCli::withOutputChecked(int status, std::ostream& out, std::ostream& err)
{
    // flush returns the stream, which tests false once a write has set its error state.
    if (out.flush())
        return status;
    err << "quelt-fwupgrade: standard output: write failed" << std::endl;
    // A status that is already a failure is kept; only success becomes OutputFailed.
    return status == static_cast<int>(ExitStatus::Success) ? static_cast<int>(ExitStatus::OutputFailed) : status;
}

int QueltCli::run()
{
    if (options.trace) {
        // Standard output carries the data; the trace goes beside it.
        appLog.setConsoleStream(stderr);
        // Replacing the opener makes openDebugConsole only unbuffer standard output.
        platform::setDebugConsoleOpener(&traceBesideOutput);
        openDebugConsole();
    }
    // Neither needs a camera, nor even a grabber.
    if (options.command == CliOptions::Command::History)
        return history();
    // Both return before the folder check, so --clserial is never looked at for them.
    if (options.command == CliOptions::Command::Defpix && options.dryRun)
        return defpixDryRun();
    // A bad folder is only reported. The container is still built, and with no ports the command
    // then ends with NoGrabber.
    if (!options.clserialPath.empty()) {
        const platform::PathKind kind = platform::pathKind(options.clserialPath);
        if (kind == platform::PathKind::Missing)
            output.error("no such folder: " + options.clserialPath);
        else if (kind != platform::PathKind::Directory)
            output.error("not a folder: " + options.clserialPath);
    }

    ClSerialContainer container(String::String(options.clserialPath.c_str()));
    // Listing comes before the zero-port check because listPorts reports the empty case itself,
    // together with its empty list.
    if (options.command == CliOptions::Command::Ports)
        return listPorts(container);
    if (container.ports.count == 0)
        return output.finish(ExitStatus::NoGrabber, commandMessage(CommandOutcome::NoGrabber));

    std::vector<int32_t> positions;
    // With --all every port is taken in order, and the loop below over named ports does not run.
    if (options.allPorts) {
        for (int32_t position = 0; position < container.ports.count; ++position)
            positions.push_back(position);
    }
    // No --port gives one empty name, which findPort resolves to the first port.
    const std::vector<std::string> named = options.ports.empty() ? std::vector<std::string>{""} : options.ports;
    for (size_t i = 0; !options.allPorts && i < named.size(); ++i) {
        const std::optional<int32_t> position = findPort(container, named[i]);
        // The first unknown name ends the command before any camera is touched; names after it are
        // not checked.
        if (!position)
            return output.finish(ExitStatus::NoGrabber, "no such port: " + named[i]);
        // A port named twice, by name or by index, is one port.
        if (std::find(positions.begin(), positions.end(), *position) == positions.end())
            positions.push_back(*position);
    }
    // Duplicates were merged above, so naming "0" twice still counts as one port here.
    if (positions.size() > 1 && options.command != CliOptions::Command::Update)
        return output.finish(ExitStatus::Usage, "only update takes more than one port");
    if (options.trace) {
        for (const int32_t position : positions) {
            ClSerialPort& port = *portAt(&container, position);
            // Echo is turned on only for the chosen ports, so the trace shows only their traffic.
            port.getSerial()->echo = true;
            // Ports traced side by side: whole lines, each naming its port.
            if (positions.size() > 1)
                port.getSerial()->echoName = port.getName().c_str();
        }
    }

    // positions is never empty here: the port count is above zero, and either --all took every
    // port or each name resolved.
    const int32_t position = positions.front();
    if (options.command == CliOptions::Command::Check)
        return check(container, position);
    if (options.command == CliOptions::Command::Defpix)
        return defpix(*portAt(&container, position));
    if (options.command == CliOptions::Command::Console)
        return console(*portAt(&container, position));
    return UpdateCommand(container, positions, options, output, outIsTerminal).run();
}

int QueltCli::listPorts(ClSerialContainer& container)
{
    // The array exists even when empty, so the JSON result always carries a "ports" list.
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (int32_t position = 0; position < container.ports.count; ++position) {
        const String::String name = container.ports.items[position]->getName();
        output.text(std::to_string(position) + ": " + name.c_str());
        ports.push_back({{"index", position}, {"name", name.c_str()}});
    }
    // With no ports the heading is still printed as data, and the exit status is NoGrabber.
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

int QueltCli::defpix(ClSerialPort& port)
{
    // The upload gets the file name through a callback and reports each entry through the second
    // one, as a text line or an "entry" object.
    const DefectMapOutcome outcome = DefectPixelMapUpload::run(
        port, [this] { return String::String(options.file.c_str()); },
        [this](const DefectMapEntry& entry) {
            output.item(defectMapEntryText(entry).c_str(),
                        {{"type", "entry"}, {"x", entry.x}, {"y", entry.y}, {"type_code", entry.type}});
        });
    const ExitStatus status = exitStatusFor(outcome);
    // On success the message is also a data line; on failure finish alone prints it, on standard
    // error.
    if (status == ExitStatus::Success)
        output.text(defectMapMessage(outcome));
    return output.finish(status, defectMapMessage(outcome));
}

int QueltCli::defpixDryRun()
{
    DefectMapReader map;
    // The dry run reads the map file by itself: no container and no port are ever opened.
    const DefectMapOutcome opened = map.open(options.file.c_str());
    if (opened != DefectMapOutcome::Done)
        return output.finish(exitStatusFor(opened), defectMapMessage(opened));
    DefectMapEntry entry;
    DefectMapWrite write;
    size_t entries = 0;
    // What the upload will read otherwise than the map's author likely meant.
    const auto warn = [this](int32_t line, const std::string& text) {
        output.error(options.file + ":" + std::to_string(line) + ": warning: " + text);
    };
    // next fills both the entry and the register write the upload would make for it.
    while (map.next(entry, write)) {
        ++entries;
        const std::string lineText = map.lineText().c_str();
        if (defectMapLineHasNoDigit(map.lineText()))
            warn(map.lineNumber(), "\"" + lineText + "\" holds no number; it is read as x 0, y 0, type 0");
        if (lineText.find('\r') != std::string::npos)
            warn(map.lineNumber(), "the line ends are CR alone; only the first entry of these lines is read");
        if (map.lineCut())
            warn(map.lineNumber(), "the line is longer than " + std::to_string(DefectMapReader::maxLineLength) +
                                       " characters; its rest is read as further entries");
        // The warning shows the written value's low 16 bits as x and its high 16 bits as y, as the
        // camera reads them.
        if (entry.type < 4 && (entry.x < 0 || entry.x > 65535 || entry.y < 0 || entry.y > 65535))
            warn(map.lineNumber(), String::Printf("x or y outside 0 to 65535: this entry writes 0x%08X, "
                                                  "which the camera reads as x %u, y %u",
                                                  write.value, write.value & 0xFFFFu, write.value >> 16)
                                       .c_str());
        const std::string target =
            write.written ? String::Printf(" -> register 0x%08X = 0x%08X", write.address, write.value).c_str()
                          : " -> not written (type above 4)";
        nlohmann::ordered_json object = {{"type", "entry"}, {"x", entry.x}, {"y", entry.y}, {"type_code", entry.type}};
        // Unwritten entries get null register and value fields, so every entry object has the same
        // keys.
        object["register"] = write.written ? nlohmann::ordered_json(write.address) : nullptr;
        object["value"] = write.written ? nlohmann::ordered_json(write.value) : nullptr;
        output.item(std::string(defectMapEntryText(entry).c_str()) + target, object);
    }
    // textAfterEnd gives the first line number after the empty line that ends the map, or 0 when
    // nothing follows.
    if (const int32_t after = map.textAfterEnd())
        warn(map.lineNumber(),
             "the map ends at this empty line; line " + std::to_string(after) + " and those after it are not read");
    const std::string summary = std::to_string(entries) + " entries, nothing written";
    output.text(summary);
    // Once the map has opened, the dry run succeeds whatever it warned about.
    return output.finish(ExitStatus::Success, summary, {{"entries", entries}});
}

int QueltCli::history()
{
    // The history command's FILE names the record itself, not an image.
    const RecordName record = recordFileName(options.file);
    // This is checked first because, with unreadable settings, an empty path does not prove that
    // no record is set.
    if (record.settingsUnreadable)
        return output.finish(ExitStatus::RecordFailed, unreadableSettingsText());
    const std::string& path = record.path;
    if (path.empty())
        return output.finish(ExitStatus::Usage,
                             "no update record: name FILE or set [Record] File= in LorvexQueltFirmwareUpgrade.ini");
    // Success calls no finish, so JSON output ends without a result object and holds only the
    // record's own lines.
    if (!printHistory(path, options.serial, options.json, output.dataStream(), output.errorStream()))
        return output.finish(ExitStatus::RecordFailed, "the update record cannot be read: " + path);
    return static_cast<int>(ExitStatus::Success);
}

int QueltCli::console(ClSerialPort& port)
{
    try {
        ServiceConsole::openPort(port);
    } catch (int) {
        return output.finish(ExitStatus::NoCamera, commandMessage(CommandOutcome::NoConnection));
    }
    // The session returns once the input has ended and the camera has gone quiet; failed console
    // lines go to standard error but leave the exit status at Success.
    ConsoleSession(port, output).run(in);
    return output.finish(ExitStatus::Success, commandMessage(CommandOutcome::Done));
}
