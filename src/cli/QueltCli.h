// The command-line front end: runs one camera command over the shared commands.
#pragma once

#include "CliOptions.h"
#include "CliOutput.h"

#include "ClSerial.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QueltCli {
public:
    QueltCli(const CliOptions& options, std::istream& in, std::ostream& out, std::ostream& err, bool outIsTerminal);

    // Runs the command; the exit status.
    int run();

    // The position of the port named by text (a display name, exact, or an
    // index); the first port when text is empty. Nothing when there is none.
    static std::optional<int32_t> findPort(ClSerialContainer& container, const std::string& text);

    // The exit status once standard output was flushed: a failed write (a closed
    // pipe, a full disk) is reported on err and turns success into OutputFailed.
    static int withOutputChecked(int status, std::ostream& out, std::ostream& err);

private:
    int listPorts(ClSerialContainer& container);
    int check(ClSerialContainer& container, int32_t position);
    int defpix(ClSerialPort& port);
    int defpixDryRun();
    int history();
    int console(ClSerialPort& port);

    const CliOptions& options;
    std::istream& in;
    CliOutput output;
    bool outIsTerminal;
};
