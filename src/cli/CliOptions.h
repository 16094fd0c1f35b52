// What the command line asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    enum class Command { Ports, Check, Update, Defpix, Console };

    Command command = Command::Ports;
    std::string file;
    // Display names or indexes, in the order given; none: the first port.
    std::vector<std::string> ports;
    bool allPorts = false;
    std::string clserialPath; // empty: the platform's Camera Link directory
    bool json = false;
    bool trace = false;
    bool dryRun = false;
};

// Parses argv. Returns the exit status when the program should stop at once
// (help, version or a usage error, already printed), else nothing.
std::optional<int> parseCommandLine(int argc, const char* const* argv, CliOptions& options);
