// The update command on one camera, or on several side by side: how the update run
// is shown on the command line, and the exit status it ends with.
#pragma once

#include "CliOptions.h"
#include "CliOutput.h"

#include "ClSerial.h"
#include "HistoryCommand.h"
#include "UpdateRun.h"

#include <atomic>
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
    // Shows the run's events until it has finished; an interrupt asks it to stop. False
    // when a thread the run needs cannot be had: then nothing was written.
    bool runShown(platform::InterruptWatch& interrupts);
    // The second interrupt that stopped no job, on the watcher: the records, the log's
    // end and, within endAtOnceMs, the end of the process, whatever standard output does.
    void endAtOnce();
    // Without destructors: the jobs writing their flash are left behind.
    [[noreturn]] void endProcess(int status);
    // The worst of every camera's exit status and of a record line not written.
    ExitStatus worstStatus() const;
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
    const RecordName record;
    UpdateRun updateRun;
    bool flashNoticeShown = false;
    std::atomic<bool> endedAtOnce{false};
    // How long the showing thread has to write the result once the run ended at once.
    static constexpr uint32_t endAtOnceMs = 1000;
};
