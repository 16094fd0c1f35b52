// What the command line asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    enum class Command { Ports, Check, Update, Defpix, Console, History };

    Command command = Command::Ports;
    std::string file;
    // Display names or indexes, in the order given; none: the first port.
    std::vector<std::string> ports;
    bool allPorts = false;
    std::string clserialPath; // empty: the platform's Camera Link directory
    bool json = false;
    bool trace = false;
    bool dryRun = false;
    // update: read the camera again after its restart, within this many seconds.
    bool confirm = false;
    unsigned confirmTimeoutSeconds = 30;
    std::string expectVersion; // implies confirm
    std::string sha256;        // the image's expected digest, hexadecimal
    std::string recordFile;    // empty: the settings file's [Record] File=
    std::string serial;        // history: only this camera's lines
};

// Parses argv. Returns the exit status when the program should stop at once
// (help, version or a usage error, already printed), else nothing.
std::optional<int> parseCommandLine(int argc, const char* const* argv, CliOptions& options);
