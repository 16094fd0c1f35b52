// Which serial devices the library offers as ports, and where it logs.
#pragma once

#include "SerialLine.h"

#include <string>
#include <vector>

namespace clsertty {

struct PortSettings {
    std::string device;
    FlowControl flow = FlowControl::None;
};

struct TtySettings {
    std::vector<PortSettings> ports;
    std::string logPath;               // empty: standard error
    std::vector<std::string> problems; // lines of the file that were not understood
};

// The settings file beside the library: its name with ".so" or ".dll" turned
// into ".ini". Empty when the library's own path is unknown.
std::string settingsPathBeside(const std::string& libraryPath);

// Reads `iniText` (the settings file's contents); when there is no settings
// file (`haveFile` false), the ports are the comma-separated `devicesVariable`.
TtySettings parseSettings(bool haveFile, const std::string& iniText, const std::string& iniFolder,
                          const std::string& devicesVariable);

} // namespace clsertty
