// The update command on one camera, or on several side by side, with its
// confirmation after the restart and its record.
#pragma once

#include "CliOptions.h"
#include "CliOutput.h"

#include "CameraCommands.h"
#include "ClSerial.h"
#include "ParallelUpdate.h"
#include "Platform.h"

#include <cstdint>
#include <ctime>
#include <functional>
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
        // With --confirm, once the job ended "done".
        std::string confirmResult; // confirmed, unconfirmed or unexpected_version; empty: not asked
        std::string confirmReason;
        CameraIdentity after;
        bool afterRead = false;
        std::time_t startTime = 0;
        double startSeconds = 0.0;
    };

    int updateOne();
    int dryRunOne();
    int updateSeveral();
    int dryRunSeveral();
    // Opens and reads the camera; on success its port stays open with its job.
    void prepare(Camera& camera);
    // Several cameras: each is read and the image checked for it before any is written.
    void prepareEach();
    void runJobs();
    void confirm(Camera& camera, const std::function<bool()>& stopped);
    void confirmEach();
    void showConfirmation(const Camera& camera);
    void record(const Camera& camera);
    int summarize();
    // Runs the jobs added to parallel; an interrupt aborts them all (see flashingNotice).
    void runWatched(ParallelUpdate& parallel, const ParallelUpdate::EventShower& show);
    void interrupted(ParallelUpdate& parallel);
    // How a job that ran ended.
    static ExitStatus jobStatus(const QueltFirmwareUpdate& job);
    // How the camera ended, as the summary and the failure message say it.
    std::string outcomeText(const Camera& camera) const;
    nlohmann::ordered_json resultDetails(const Camera& camera) const;
    nlohmann::ordered_json portTag(const Camera& camera) const;
    std::string prefix(const Camera& camera) const;

    ClSerialContainer& container;
    std::vector<int32_t> positions;
    const CliOptions& options;
    CliOutput& output;
    bool outIsTerminal;
    std::vector<Camera> cameras;
    bool flashNoticeShown = false;
    // Made when the jobs start and kept through the confirmation, so that an interrupt
    // that comes as the jobs end is not lost between the two. Until then an interrupt
    // simply ends the program.
    std::unique_ptr<platform::InterruptWatch> interrupts;
    std::string recordPath;
    std::string imageDigest;
    int64_t imageSize = -1;
    // The digest line is shown with one port only when traceability was asked for,
    // so that the plain single-port output stays as it always was.
    bool showDigest = false;
    bool recordFailed = false;
};
