// The update command on one camera, or on several side by side.
#pragma once

#include "CliOptions.h"
#include "CliOutput.h"

#include "CameraCommands.h"
#include "ClSerial.h"
#include "ParallelUpdate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // One selected port and how it ended.
    struct Camera {
        int32_t position = -1;
        std::string name;
        CameraIdentity identity;
        bool identityRead = false;
        std::unique_ptr<QueltFirmwareUpdate> job;
        ExitStatus status = ExitStatus::Success;
        std::string statusText;
    };

    int updateOne();
    int dryRunOne();
    int updateSeveral();
    int dryRunSeveral();
    // Opens and reads each camera and checks the image for it; keeps only the
    // accepted ones' ports open, with their jobs.
    void prepareEach();
    void runJobs();
    int summarize();
    // Runs the jobs added to parallel; an interrupt aborts them all (see flashingNotice).
    void runWatched(ParallelUpdate& parallel, const ParallelUpdate::EventShower& show);
    void interrupted(ParallelUpdate& parallel);
    // How a job that ran ended.
    static ExitStatus jobStatus(const QueltFirmwareUpdate& job);
    nlohmann::ordered_json portTag(const Camera& camera) const;

    ClSerialContainer& container;
    std::vector<int32_t> positions;
    const CliOptions& options;
    CliOutput& output;
    bool outIsTerminal;
    std::vector<Camera> cameras;
    bool flashNoticeShown = false;
};
