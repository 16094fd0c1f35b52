// The exit statuses scripts rely on; --help and the README list them.
#pragma once

#include "CameraCommands.h"
#include "DefectPixelMap.h"

enum class ExitStatus : int {
    Success = 0,
    Usage = 1,
    NoGrabber = 2,         // no grabber available, or no such port
    NoCamera = 3,          // no camera found, or no connection to it
    NoValidCamera = 4,     // not a served camera, or the dry run refused the image
    CommandFailed = 5,     // the update or the defect map upload ended without success
    OutputFailed = 6,      // standard output could not be written; the command itself went on
    Unconfirmed = 7,       // --confirm: no answer after the restart, or another camera answered
    UnexpectedVersion = 8, // --expect-version: the camera runs another version
    ImageChecksum = 9,     // --sha256: the image's digest differs; nothing was written
    RecordFailed = 10,     // the update record cannot be written, or read for history
    Interrupted = 130,     // Ctrl-C or a termination request, as shells report a SIGINT death
};

inline ExitStatus exitStatusFor(CommandOutcome outcome)
{
    switch (outcome) {
    case CommandOutcome::Done:
        return ExitStatus::Success;
    case CommandOutcome::NoGrabber:
        return ExitStatus::NoGrabber;
    case CommandOutcome::NoCamera:
    case CommandOutcome::NoConnection:
        return ExitStatus::NoCamera;
    case CommandOutcome::NoValidCamera:
        return ExitStatus::NoValidCamera;
    }
    return ExitStatus::Usage;
}

inline ExitStatus exitStatusFor(DefectMapOutcome outcome)
{
    switch (outcome) {
    case DefectMapOutcome::Done:
        return ExitStatus::Success;
    case DefectMapOutcome::NoCamera:
        return ExitStatus::NoCamera;
    case DefectMapOutcome::Cancelled: // no file was named
        return ExitStatus::Usage;
    case DefectMapOutcome::FileNotFound:
    case DefectMapOutcome::FileOpenFailed:
    case DefectMapOutcome::Failed:
        break;
    }
    return ExitStatus::CommandFailed;
}
