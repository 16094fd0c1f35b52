// Configuration of the simulated library, its ports and their cameras,
// read from an INI-like file beside the library (see README.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clsersim {

// The call (or block) numbers, counted from 1, at which a fault strikes.
// Text form: "all", or items separated by commas: "3", "4-6", "7-" (7 and on).
class CallList {
public:
    static CallList parse(const std::string& text);
    bool contains(uint64_t n) const;

private:
    struct Range {
        uint64_t first;
        uint64_t last;
    };
    std::vector<Range> ranges;
};

// Turns \xNN, \r, \n, \t, \s (space) and \\ into their bytes.
std::string unescape(const std::string& text);

struct CameraConfig {
    CameraConfig();

    bool present = true;
    std::map<uint32_t, std::string> strings;
    std::map<uint32_t, std::string> stringsAfterRestart; // take the place of strings after "vc8f3"
    bool silentAfterRestart = false;
    uint32_t chatterAfterRestart = 0; // noise bytes, no line end, instead of every answer after "vc8f3"
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, bool> errorFirstOnly; // address -> error only on its first access
    std::string errorReply = "Error: register access refused";
    std::map<std::string, std::string> rawReplies; // command line -> bytes sent as they are
    std::string unknownReply = "Error: unknown command";
    std::string sReply = "ok";
    std::string enterReply = "ok";
    std::string blockSecondLine = "ok";
    std::string crcErrorReply = "Error: block check failed";
    CallList wrongIndexAt;
    CallList badReplyAt;
    std::string badReply = "Error: block refused";
    CallList oneLineAt;
    std::string xReply = "ok";
    std::string eeReply = "ok";
    double flashSeconds = 0.0;
    bool flashSilent = false;
    std::string flashResult = "ok";
    std::string restartNoise;
    unsigned restartNoiseRepeat = 3;
    double restartNoiseMs = 300.0;
    std::string imagePath;
};

struct PortConfig {
    std::string identifier;
    bool identifierSize0 = false;
    CallList initFailAt;
    int32_t initFailCode = -10003;
    CallList flushFailAt;
    CallList baudFailAt;
    uint32_t baud = 0;     // 0: bytes move at once
    uint32_t writeMax = 0; // 0: no limit per call
    CallList writeRefuseAt;
    CallList writeTimeoutAt;
    uint32_t writeTimeoutAccept = 0;
    int32_t writeFaultCode = -10004;
    // Hostile answers: counts and results that contradict what really happened.
    std::optional<uint32_t> availClaimed;  // clGetNumBytesAvail's count
    std::optional<uint32_t> writeReported; // the count a write hands back
    std::optional<uint32_t> readReported;  // the count a read hands back
    std::optional<int32_t> writeResult;
    std::optional<int32_t> readResult;
    CameraConfig camera;
};

struct LibraryConfig {
    std::string manufacturer = "LorvexSim";
    bool manufacturerSize0 = false;
    uint32_t version = 3;
    bool textsUnterminated = false;
    std::string recordPath;
    bool recordReads = false;
    double timeoutScale = 1.0;
    std::optional<uint32_t> portsClaimed; // clGetNumSerialPorts's count, whatever exists
    std::vector<PortConfig> ports;
};

// Reads the file; a missing file gives the defaults with one port. Unknown
// keys are reported on standard error so that a typo does not pass unseen.
LibraryConfig loadConfig(const std::string& iniPath);

} // namespace clsersim
