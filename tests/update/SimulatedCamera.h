// A camera simulator found through the real discovery, its port opened as the
// window opens it before an update, and pauses recorded instead of slept.
#pragma once

#include "ClSerial.h"
#include "SimDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SimulatedCamera {
public:
    // ini: simulator keys added to a short time scale and the camera's model name.
    SimulatedCamera(const std::string& model, const std::string& ini);
    ~SimulatedCamera();

    ClSerialPort& port() { return *container->ports.items[0]; }
    const std::string& model() const { return modelName; }
    // Unloads the simulator so that its record is complete.
    void disconnect() { container.reset(); }

    // Bytes the program wrote after opening the port.
    std::string written() const { return dir.written(0); }
    std::vector<std::string> ops() const { return dir.ops(0); }
    // The image the camera reassembled from the blocks ("" when it saw no "ee").
    std::string image() const { return dir.image(0); }

    // Every pause asked of platform::sleepMs while this camera existed, in milliseconds.
    static std::vector<uint32_t> pauses();

    quelt_test::SimDir dir;

private:
    std::string modelName;
    std::unique_ptr<ClSerialContainer> container;
};

// The frames the upload sends for an image, concatenated, worked out independently of the upload.
std::string framesOf(const std::string& image);
