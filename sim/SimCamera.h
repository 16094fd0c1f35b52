// The camera at the far end of one simulated port: it takes the bytes the
// host writes and answers with reply lines, stamped with how long after the
// end of the command each answer starts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "SimConfig.h"

namespace clsersim {

struct Output {
    double delaySeconds; // after the line that caused it has arrived
    std::string bytes;
};

// The CRC register of one block as the upload protocol prints it: reflected
// CRC-32 table (poly 0xEDB88320), preset 0xFFFFFFFF, no final inversion.
uint32_t blockCrc(const std::string& bytes);

class Camera {
public:
    Camera(const CameraConfig& config, double timeScale);

    // Takes one byte; when it ends a line, appends the answers to `out`.
    void receive(unsigned char byte, std::vector<Output>& out);

    const std::string& image() const { return receivedImage; }

private:
    void handleLine(std::string line, std::vector<Output>& out);
    void handleCommand(const std::string& cmd, std::vector<Output>& out);
    void handleFrame(const std::string& frame, std::vector<Output>& out);
    bool errorNow(uint32_t address);
    bool answers() const;
    std::string chatter(uint32_t size);
    void saveImage() const;

    const CameraConfig& cfg;
    double timeScale;
    std::string partialLine;
    bool lineTooLong = false;
    bool uploading = false;
    uint64_t blocks = 0;
    std::string receivedImage;
    std::set<uint32_t> errorSeen;
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, std::string> strings;
    bool restarted = false;
    uint32_t chatterAt = 0;
};

} // namespace clsersim
