#include "SimulatedCamera.h"

#include "Platform.h"
#include "UpdateFrame.h"

#include <mutex>
#include <stdexcept>

namespace {

std::mutex pauseMutex;
std::vector<uint32_t> recordedPauses;

void recordPause(uint32_t ms)
{
    std::lock_guard<std::mutex> hold(pauseMutex);
    recordedPauses.push_back(ms);
}

} // namespace

SimulatedCamera::SimulatedCamera(const std::string& model, const std::string& ini) : modelName(model)
{
    {
        std::lock_guard<std::mutex> hold(pauseMutex);
        recordedPauses.clear();
    }
    platform::setSleepHook(recordPause);
    // Silence ends a reply after 1 ms instead of 1 s; scheduled camera delays shrink alike.
    dir.install(quelt_test::kSimLibrary, "timeout_scale=0.001\nmodel=" + model + "\n" + ini);
    container = std::make_unique<ClSerialContainer>(dir.path().c_str());
    if (container->ports.count < 1)
        throw std::runtime_error("the simulator offered no port");
    port().open();
    port().setBaudRate(CL_BAUDRATE_115200);
}

SimulatedCamera::~SimulatedCamera()
{
    container.reset();
    platform::setSleepHook(nullptr);
}

std::vector<uint32_t> SimulatedCamera::pauses()
{
    std::lock_guard<std::mutex> hold(pauseMutex);
    return recordedPauses;
}

std::string framesOf(const std::string& image)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.data());
    const int32_t size = static_cast<int32_t>(image.size());
    std::string frames;
    UpdateFrame::Frame frame;
    for (int32_t position = 0; position < size;) {
        position = UpdateFrame::buildBlock(bytes, size, position, frame);
        frames.append(reinterpret_cast<const char*>(frame.bytes), static_cast<size_t>(frame.length));
    }
    return frames;
}
