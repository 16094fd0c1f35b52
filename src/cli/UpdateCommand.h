// The update command on one camera, or on several side by side: how the update run
// is shown on the command line, and the exit status it ends with.
#pragma once

#include "CliOptions.h"
#include "CliOutput.h"

#include "ClSerial.h"
#include "UpdateRun.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class InterruptWatch;
}

class UpdateCommand {
public:
    // positions: distinct ports, at least one.
    UpdateCommand(ClSerialContainer& container, std::vector<int32_t> positions, const CliOptions& options,
                  CliOutput& output, bool outIsTerminal);

    // Runs the update (or its dry run); the exit status.
    int run();

    // What the first interrupt after "ee" prints: the update cannot stop any more.
    static constexpr const char* flashingNotice =
        "the camera is writing its flash; the update finishes on its own (interrupt again to end at once)";

private:
    int dryRun();
    int update();
    // Shows the run's events until it has finished; an interrupt asks it to stop.
    void runShown(platform::InterruptWatch& interrupts);
    // An interrupt that stopped no job: each camera left is writing its flash.
    void interrupted();
    void showConfirmation(const PortOutcome& port);
    int finishOne();
    int summarize();
    ExitStatus portStatus(const PortOutcome& port) const;
    // How the camera ended, as the summary and the failure message say it.
    std::string outcomeText(const PortOutcome& port) const;
    nlohmann::ordered_json resultDetails(const PortOutcome& port) const;
    nlohmann::ordered_json portTag(const PortOutcome& port) const;
    std::string prefix(const PortOutcome& port) const;
    bool several() const { return positions.size() > 1; }

    std::vector<int32_t> positions;
    const CliOptions& options;
    CliOutput& output;
    bool outIsTerminal;
    const std::string recordPath;
    UpdateRun updateRun;
    bool flashNoticeShown = false;
    bool endedAtOnce = false;
    bool recordFailed = false;
};
