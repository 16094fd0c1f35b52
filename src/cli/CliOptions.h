// What the command line asked for.
#pragma once

#include <optional>
#include <string>

struct CliOptions {
    enum class Command { Ports, Check, Update, Defpix, Console };

    Command command = Command::Ports;
    std::string file;
    std::string port;         // a display name or an index; empty: the first port
    std::string clserialPath; // empty: the platform's Camera Link directory
    bool json = false;
    bool trace = false;
    bool dryRun = false;
};

// Parses argv. Returns the exit status when the program should stop at once
// (help, version or a usage error, already printed), else nothing.
std::optional<int> parseCommandLine(int argc, const char* const* argv, CliOptions& options);
