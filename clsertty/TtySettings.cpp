/*
 * Turns the settings text into the list of ports and the log path, and works out where that text
 * lives. parseSettings walks the file one line at a time and keeps track of the current section.
 * It gathers ports in a map keyed by their number, then copies those that have a device into the
 * result in ascending number order. Lines it cannot use become entries in problems and never stop
 * the parse. Without a file, a comma-separated device list replaces the port sections.
 */
#include "TtySettings.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace clsertty {

namespace {

std::string trimmed(const std::string& text)
{
    // The carriage return is in the set so that files with CRLF line ends trim the same way; "
    // COM3 \r" gives "COM3".
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // A text of blanks only returns empty here, because find_first_not_of finds nothing.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isAbsolute(const std::string& path)
{
    // A leading slash or backslash, or a colon as the second character, counts as absolute. So
    // "C:log.txt" is taken as it stands and never joined to the folder.
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

// "port12" gives 12; anything else is not a port section.
bool portNumber(const std::string& section, int& number)
{
    // The size limit of 5 to 8 allows one to four digits, so the number stays at or below 9999 and
    // cannot overflow. "port01" and "port1" both give 1, and their keys merge into one port.
    if (section.size() < 5 || section.compare(0, 4, "port") != 0 || section.size() > 8)
        return false;
    number = 0;
    for (size_t i = 4; i < section.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(section[i])))
            return false;
        number = number * 10 + (section[i] - '0');
    }
    return true;
}

bool parseFlow(const std::string& text, FlowControl& flow)
{
    const std::string name = lowerCase(text);
    if (name == "none")
        flow = FlowControl::None;
    else if (name == "rtscts")
        flow = FlowControl::RtsCts;
    else if (name == "xonxoff")
        flow = FlowControl::XonXoff;
    else
        return false;
    return true;
}

} // namespace

std::string settingsPathBeside(const std::string& libraryPath)
{
    // An empty result tells the caller there is no settings file to look for.
    if (libraryPath.empty())
        return {};
    const size_t slash = libraryPath.find_last_of("/\\");
    const size_t dot = libraryPath.rfind('.');
    // A dot only counts as an extension if it comes after the last separator. "/opt/x/clsertty.so"
    // gives "/opt/x/clsertty.ini", while "/opt/a.b/lib" keeps its dot and gives
    // "/opt/a.b/lib.ini".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? libraryPath.substr(0, dot) : libraryPath) + ".ini";
}

TtySettings parseSettings(bool haveFile, const std::string& iniText, const std::string& iniFolder,
                          const std::string& devicesVariable)
{
    TtySettings settings;
    if (!haveFile) {
        std::istringstream devices(devicesVariable);
        // Entries are trimmed and empty ones are skipped, so " COM3,,COM4 " gives two ports, both
        // without flow control.
        for (std::string device; std::getline(devices, device, ',');)
            if (!trimmed(device).empty())
                settings.ports.push_back({trimmed(device), FlowControl::None});
        return settings;
    }

    std::map<int, PortSettings> ports;
    // Keys that come before any section header count as library keys.
    std::string section = "library";
    std::istringstream lines(iniText);
    int lineNumber = 0;
    // lineNumber also counts blank and comment lines, so a problem names the line as it stands in
    // the file.
    for (std::string raw; std::getline(lines, raw);) {
        ++lineNumber;
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        const auto complain = [&](const std::string& why) {
            settings.problems.push_back("line " + std::to_string(lineNumber) + " \"" + line + "\": " + why);
        };
        if (line.front() == '[' && line.back() == ']') {
            section = lowerCase(trimmed(line.substr(1, line.size() - 2)));
            int number = 0;
            // An unknown section only gets a complaint here. Its keys fall through every branch
            // below and are ignored without a further message.
            if (section != "library" && !portNumber(section, number))
                complain("unknown section");
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            complain("no '='");
            continue;
        }
        const std::string key = lowerCase(trimmed(line.substr(0, equals)));
        const std::string value = trimmed(line.substr(equals + 1));
        int number = 0;
        // A relative log path is joined straight onto iniFolder, so the folder must already end
        // with a separator.
        if (section == "library" && key == "log")
            settings.logPath = isAbsolute(value) || value.empty() ? value : iniFolder + value;
        else if (portNumber(section, number) && key == "device")
            ports[number].device = value;
        else if (portNumber(section, number) && key == "flow_control") {
            if (!parseFlow(value, ports[number].flow))
                complain("flow_control is none, rtscts or xonxoff");
        } else if (section == "library" || portNumber(section, number))
            complain("unknown key");
    }
    // std::map keeps ports in numeric order. Port numbers with gaps, such as port2 and port7,
    // become indices 0 and 1.
    for (const auto& [number, port] : ports) {
        if (port.device.empty())
            settings.problems.push_back("[port" + std::to_string(number) + "] has no device; left out");
        else
            settings.ports.push_back(port);
    }
    return settings;
}

} // namespace clsertty
