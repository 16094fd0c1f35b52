// The camera commands both front ends run: the same steps, rules and messages.
#pragma once

#include "ClSerial.h"
#include "QueltFirmwareUpdate.h"
#include "Stringcls.h"

#include <cstdint>
#include <functional>

// How a command ended; the front ends show commandMessage() of anything but Done.
enum class CommandOutcome { Done, NoGrabber, NoCamera, NoConnection, NoValidCamera };
const char* commandMessage(CommandOutcome outcome);

struct CameraIdentity {
    String::String modelName;
    String::String firmwareVersion;
    String::String serialNumber;
    String::String deviceInfo;

    // "<model> SN <serial> Firmware <version>", as the camera field shows after a check.
    String::String checkText() const;
    // The same followed by " " and the device information, as after "Update".
    String::String updateText() const;
};

// A served camera: an accepted family and, before the first "_", an accepted suffix.
bool isServedCameraModel(const String::String& modelName);

// "primary", "secondary", "invalid_file" or "file_open_failed".
const char* imageFitText(QueltFirmwareUpdate::ImageFit fit);
// Primary or secondary: an image the camera takes.
bool imageAccepted(QueltFirmwareUpdate::ImageFit fit);

// Every camera command starts the same way: open (closing an earlier connection
// first), then 115200 baud, the only rate the cameras speak. Throws the port's failure.
void openForCommands(ClSerialPort& port);

// The port at a list position, or nullptr when there is none.
ClSerialPort* portAt(ClSerialContainer* container, int32_t position);

// Identity texts read from a camera are cut to this many characters: a camera sending
// noise must not fill messages and records with it.
constexpr int32_t maxIdentityChars = 256;

class CameraCommands {
public:
    // Reads the camera's identity (model name twice, then firmware and serial number).
    static CommandOutcome check(ClSerialContainer* container, int32_t position, CameraIdentity& identity);

    // The update command up to its worker: on Done, job is a new update job of image
    // (the bytes of fileName) on the still open port (the caller owns it and starts
    // the worker); else job is nullptr.
    static CommandOutcome prepareUpdate(ClSerialContainer* container, int32_t position, const String::String& fileName,
                                        const SharedImage& image, CameraIdentity& identity, QueltFirmwareUpdate*& job);

    // After an update's restart: opens the port and reads the identity as check does,
    // again and again (a pause between tries) until it answers, timeoutMs have passed
    // or stopped() says to give up. Every read and pause ends within timeoutMs and soon
    // after stopped() says so. The port is closed on every outcome.
    static CommandOutcome readAfterRestart(ClSerialContainer* container, int32_t position, uint32_t timeoutMs,
                                           CameraIdentity& identity, const std::function<bool()>& stopped);

    // The update command's camera steps and its image check, then the port is closed:
    // nothing but the identity reads reaches the camera. fit is set on Done only.
    static CommandOutcome dryRunUpdate(ClSerialContainer* container, int32_t position, const String::String& fileName,
                                       const SharedImage& image, CameraIdentity& identity,
                                       QueltFirmwareUpdate::ImageFit& fit);
};
