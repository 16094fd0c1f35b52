/*
 * Runs camera commands on one serial port of a container: reading the camera's identity, preparing
 * a firmware update job, reading the identity again after a restart, and checking an image without
 * writing it. Each command goes through onOpenedPort, which finds the port, opens it at 115200
 * baud, wraps it in a ClSerial_Quelt and turns any exception into NoConnection. check and
 * readAfterRestart both use readIdentity; readAfterRestart retries with pauses until a deadline or
 * a stop. prepareUpdate hands back a job made with new that uses the still open port, and
 * dryRunUpdate owns that job, checks the image and closes the port.
 */
#include "CameraCommands.h"

#include "ClSerial_Quelt.h"
#include "Logging.h"
#include "Platform.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// A model is served when its lower-case name starts with one of these families and its part before
// the first "_" ends with one of these suffixes.
const char* const servedFamilies[] = {"vam", "qbt", "zt", "pio"};
const char* const servedSuffixes[] = {"kvm", "cl"};
// The pause between identity attempts while a restarted camera is still booting.
constexpr uint32_t restartRetryPauseMs = 1000;

} // namespace

void openForCommands(ClSerialPort& port)
{
    port.open();
    port.setBaudRate(CL_BAUDRATE_115200);
}

const char* commandMessage(CommandOutcome outcome)
{
    switch (outcome) {
    case CommandOutcome::Done:
        return "done";
    case CommandOutcome::NoGrabber:
        return "no grabber available";
    case CommandOutcome::NoCamera:
        return "no camera found";
    case CommandOutcome::NoConnection:
        return "can not establish connection to camera";
    case CommandOutcome::NoValidCamera:
        return "no valid camera found";
    }
    return "unknown outcome";
}

String::String CameraIdentity::checkText() const
{
    return modelName + " SN " + serialNumber + " Firmware " + firmwareVersion;
}

String::String CameraIdentity::updateText() const
{
    return checkText() + " " + deviceInfo;
}

bool isServedCameraModel(const String::String& modelName)
{
    // Example: "VAM12KVM_r2" becomes "vam12kvm_r2", starts with "vam", and its base "vam12kvm"
    // ends with "kvm", so it is served; "vam12usb_kvm" is not, since its base ends with "usb".
    const String::String lower = modelName.toLowerCase();
    bool family = false;
    for (const char* entry : servedFamilies)
        family = family || lower.startsWith(entry);
    if (!family)
        return false;
    // Only the part before the first "_" names the interface.
    const String::String base = lower.substring(0, lower.indexOf("_"));
    for (const char* entry : servedSuffixes)
        if (base.endsWith(entry))
            return true;
    return false;
}

const char* imageFitText(QueltFirmwareUpdate::ImageFit fit)
{
    switch (fit) {
    case QueltFirmwareUpdate::ImageFit::Unreadable:
        // An unreadable or refused image is named with the update status texts.
        return updateStatusText(UpdateStatusCode::FileOpenFailed);
    case QueltFirmwareUpdate::ImageFit::Refused:
        return updateStatusText(UpdateStatusCode::InvalidFile);
    case QueltFirmwareUpdate::ImageFit::Primary:
        return "primary";
    case QueltFirmwareUpdate::ImageFit::Secondary:
        return "secondary";
    }
    return "unknown";
}

bool imageAccepted(QueltFirmwareUpdate::ImageFit fit)
{
    return fit == QueltFirmwareUpdate::ImageFit::Primary || fit == QueltFirmwareUpdate::ImageFit::Secondary;
}

ClSerialPort* portAt(ClSerialContainer* container, int32_t position)
{
    // A missing container or a position outside 0 to count-1 gives null.
    if (!container || position < 0 || position >= container->ports.count)
        return nullptr;
    return container->ports.items[position];
}

namespace {

// The frame every camera command shares: a port at the position, opened at 115200
// baud, the steps, and one guard that turns a port or protocol failure into its message.
template <class Steps>
CommandOutcome onOpenedPort(ClSerialContainer* container, int32_t position, const Steps& steps,
                            const ReadBound* bound = nullptr)
{
    ClSerialPort* port = portAt(container, position);
    if (!port)
        return CommandOutcome::NoGrabber;
    try {
        openForCommands(*port);
        ClSerial_Quelt quelt(*port, bound);
        return steps(*port, quelt);
    } catch (...) {
        // Left open on purpose: the next open of the port closes it first.
        return CommandOutcome::NoConnection;
    }
}

String::String identityText(const String::String& read)
{
    return read.length() > maxIdentityChars ? read.substring(0, maxIdentityChars) : read;
}

CommandOutcome readIdentity(ClSerialContainer* container, int32_t position, CameraIdentity& identity,
                            const ReadBound* bound)
{
    return onOpenedPort(
        container, position,
        [&identity](ClSerialPort& port, ClSerial_Quelt& quelt) {
            // The first read after opening may meet a camera that is not yet listening.
            try {
                // Only an int thrown by this first read is swallowed; any other exception reaches
                // onOpenedPort's guard and gives NoConnection.
                quelt.readModelName();
            } catch (int) {
            }
            CameraIdentity read;
            read.modelName = identityText(quelt.readModelName());
            // An empty model name means no camera answered. identity is assigned only on success,
            // so a failure leaves the caller's value as it was.
            if (read.modelName.length() == 0) {
                port.close();
                return CommandOutcome::NoCamera;
            }
            read.firmwareVersion = identityText(quelt.readFirmwareVersion());
            read.serialNumber = identityText(quelt.readSerialNumber());
            port.close();
            identity = read;
            return CommandOutcome::Done;
        },
        bound);
}

// Sleeps for ms, in slices so that it ends with the bound and soon after a stop.
void pauseWithin(uint32_t ms, const ReadBound& bound)
{
    // Each slice is the smallest of what remains of ms, one bound slice and the time to the
    // deadline (at least 1 ms), and the bound is checked before each slice.
    for (uint32_t slept = 0; slept < ms && !bound.over(); slept += ClSerial::boundSliceMs) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(bound.deadline - std::chrono::steady_clock::now()).count();
        platform::sleepMs(
            std::min({ms - slept, ClSerial::boundSliceMs, static_cast<uint32_t>(std::max<decltype(left)>(left, 1))}));
    }
}

} // namespace

CommandOutcome CameraCommands::check(ClSerialContainer* container, int32_t position, CameraIdentity& identity)
{
    return readIdentity(container, position, identity, nullptr);
}

CommandOutcome CameraCommands::prepareUpdate(ClSerialContainer* container, int32_t position,
                                             const String::String& fileName, const SharedImage& image,
                                             CameraIdentity& identity, QueltFirmwareUpdate*& job)
{
    // Reset first, so that every failure leaves job null.
    job = nullptr;
    return onOpenedPort(container, position, [&](ClSerialPort& port, ClSerial_Quelt& quelt) {
        CameraIdentity read;
        read.modelName = identityText(quelt.readModelName());
        if (!isServedCameraModel(read.modelName)) {
            port.close();
            return CommandOutcome::NoValidCamera;
        }
        read.firmwareVersion = identityText(quelt.readFirmwareVersion());
        read.serialNumber = identityText(quelt.readSerialNumber());
        read.deviceInfo = identityText(quelt.readDeviceInfo());
        // Log readers look for this source and function whichever front end runs.
        appLog.log(LogLevel::Info, "DFormMain", "TForm1::Button2Click", "%s", read.modelName.c_str());
        // On success the port stays open for the job, and the caller owns the job.
        job = new QueltFirmwareUpdate(&port, read.modelName, fileName, image);
        identity = read;
        return CommandOutcome::Done;
    });
}

CommandOutcome CameraCommands::readAfterRestart(ClSerialContainer* container, int32_t position, uint32_t timeoutMs,
                                                CameraIdentity& identity, const std::function<bool()>& stopped)
{
    // One deadline for all attempts, counted from now, together with the stop test.
    const ReadBound bound{std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), stopped};
    for (;;) {
        const CommandOutcome outcome = readIdentity(container, position, identity, &bound);
        // On a timeout or stop the last attempt's failure is returned, such as NoCamera or
        // NoConnection. The port is closed either way, also when the guard left it open.
        if (outcome == CommandOutcome::Done || bound.over()) {
            if (ClSerialPort* port = portAt(container, position))
                port->close();
            return outcome;
        }
        // The camera is still booting.
        pauseWithin(restartRetryPauseMs, bound);
    }
}

CommandOutcome CameraCommands::dryRunUpdate(ClSerialContainer* container, int32_t position,
                                            const String::String& fileName, const SharedImage& image,
                                            CameraIdentity& identity, QueltFirmwareUpdate::ImageFit& fit)
{
    QueltFirmwareUpdate* created = nullptr;
    const CommandOutcome outcome = prepareUpdate(container, position, fileName, image, identity, created);
    if (outcome != CommandOutcome::Done)
        return outcome;
    // Owns the job, so it is deleted on return. prepareUpdate succeeded, so a port exists at the
    // position for the close below.
    const std::unique_ptr<QueltFirmwareUpdate> job(created);
    fit = job->checkImageFile();
    portAt(container, position)->close();
    return CommandOutcome::Done;
}
