#include "SimulatedCamera.h"

#include "Platform.h"
#include "TestPlatform.h"

#include <cstdio>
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

// Worked out bit by bit from the wire form, apart from the upload's table-driven code:
// reflected CRC-32 without the final inversion, five escaped values, a block closed
// once its payload holds 1014 bytes.
std::string framesOf(const std::string& image)
{
    std::string frames;
    std::string payload;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t at = 0; at < image.size(); ++at) {
        const uint8_t byte = static_cast<uint8_t>(image[at]);
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        const std::string escaped = "\x0a\x0d\xfe\x65\x78";
        const size_t code = escaped.find(static_cast<char>(byte));
        payload += code == std::string::npos ? std::string(1, static_cast<char>(byte))
                                             : std::string{'\xfe', static_cast<char>(code + 1)};
        if (payload.size() >= 1014 || at + 1 == image.size()) {
            char crcText[9];
            std::snprintf(crcText, sizeof crcText, "%8x", static_cast<unsigned>(crc));
            frames += payload + crcText + "\n";
            payload.clear();
            crc = 0xFFFFFFFFu;
        }
    }
    return frames;
}
