/*
 * Simulates a camera's serial command interpreter, one byte at a time. receive collects bytes into
 * lines ended by LF. handleLine sends a line to handleCommand or, in upload mode, to handleFrame,
 * and each answer goes into the caller's vector as an Output with a delay in seconds. The state
 * carried between lines is the upload flag, the restart flag, this camera's own copies of the
 * registers and strings, the image received so far and the block counter. "hp2e2" starts an
 * upload, each frame is unescaped, checked against its CRC text and appended, and "ee" saves the
 * image and ends the upload, as "x" also can.
 */
#include "SimCamera.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace clsersim {

namespace {

// Builds at compile time the reflected CRC-32 table for polynomial 0xEDB88320, one entry per byte
// value.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// A frame longer than this is not something the camera's buffer takes.
constexpr size_t kMaxLine = 64 * 1024;

// Every reply built through this ends in CR LF; raw replies, chatter and restart noise are queued
// without it.
std::string replyLine(const std::string& text)
{
    return text + "\r\n";
}

// Case-insensitive prefix test, so "Ok, done" counts as success; configured replies are judged by
// it to decide whether a mode changes.
bool beginsOk(const std::string& text)
{
    return text.size() >= 2 && std::tolower(static_cast<unsigned char>(text[0])) == 'o' &&
           std::tolower(static_cast<unsigned char>(text[1])) == 'k';
}

bool beginsError(const std::string& text)
{
    static const char kError[] = "error";
    if (text.size() < 5)
        return false;
    for (size_t i = 0; i < 5; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kError[i])
            return false;
    }
    return true;
}

// Reads a whole text as upper- or lower-case hex digits; false when it is not one.
bool parseHexText(const std::string& text, uint32_t& value)
{
    // Takes one to eight digits only, so the value always fits 32 bits: "" and "123456789" fail,
    // while "fF" gives 255.
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return true;
}

std::string hexUpper(uint32_t v)
{
    char buf[16];
    // %X gives upper case without leading zeros: 255 becomes "FF" and 0 becomes "0".
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

} // namespace

uint32_t blockCrc(const std::string& bytes)
{
    // Table-driven CRC-32 that starts from 0xFFFFFFFF and has no final inversion; a frame's CRC
    // text must carry exactly this value.
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return crc;
}

// The registers and strings are copied, so writes and restart strings change only this camera's
// view and leave cfg as configured.
Camera::Camera(const CameraConfig& config, double timeScale)
    : cfg(config), timeScale(timeScale), registers(config.registers), strings(config.strings)
{
}

// Printable, so that a host keeping what it reads would keep all of it.
std::string Camera::chatter(uint32_t size)
{
    std::string noise(size, ' ');
    for (char& c : noise)
        c = static_cast<char>('!' + chatterAt++ % 94);
    return noise;
}

bool Camera::answers() const
{
    // A camera that is not present never answers, and one set silent after restart stops answering
    // once "vc8f3" has been handled.
    return cfg.present && !(restarted && cfg.silentAfterRestart);
}

void Camera::receive(unsigned char byte, std::vector<Output>& out)
{
    if (byte != '\n') {
        // Bytes past kMaxLine are dropped, and the line is flagged so that it gets one error reply
        // rather than being handled truncated.
        if (partialLine.size() < kMaxLine)
            partialLine += static_cast<char>(byte);
        else
            lineTooLong = true;
        return;
    }
    std::string line;
    line.swap(partialLine);
    if (lineTooLong) {
        lineTooLong = false;
        if (answers())
            out.push_back({0.0, replyLine(uploading ? cfg.crcErrorReply : cfg.unknownReply)});
        return;
    }
    handleLine(std::move(line), out);
}

void Camera::handleLine(std::string line, std::vector<Output>& out)
{
    // This test comes before answers(), so chatter after a restart comes even from a camera that
    // otherwise stays silent.
    if (restarted && cfg.chatterAfterRestart > 0) {
        out.push_back({0.0, chatter(cfg.chatterAfterRestart)});
        return;
    }
    if (!answers())
        return;
    // A frame never holds a raw CR, so only a command line can end in one.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Frames are at least nine bytes (payload and CRC text), so in upload mode
    // a line that is exactly "ee" or "x" can only be one of those commands.
    if (uploading && line != "ee" && line != "x") {
        handleFrame(line, out);
        return;
    }
    handleCommand(line, out);
}

void Camera::handleCommand(const std::string& cmd, std::vector<Output>& out)
{
    // Raw replies come before everything else, the empty command included, and are sent as
    // configured without CR LF; an empty one means silence.
    const auto raw = cfg.rawReplies.find(cmd);
    if (raw != cfg.rawReplies.end()) {
        if (!raw->second.empty())
            out.push_back({0.0, raw->second});
        return;
    }
    if (cmd.empty())
        return;
    auto reply = [&out](const std::string& text) { out.push_back({0.0, replyLine(text)}); };

    if (uploading) {
        if (cmd == "ee") {
            reply(cfg.eeReply);
            // The image is saved whatever reply is configured. Only a reply beginning with "ok"
            // ends the upload and queues the flash result flashSeconds × timeScale later.
            saveImage();
            if (!beginsOk(cfg.eeReply))
                return;
            uploading = false;
            if (!cfg.flashSilent)
                out.push_back({cfg.flashSeconds * timeScale, replyLine(cfg.flashResult)});
        } else { // "x"
            reply(cfg.xReply);
            // "x" ends the upload unless its configured reply begins with "error".
            if (!beginsError(cfg.xReply))
                uploading = false;
        }
        return;
    }

    uint32_t address = 0;
    if (cmd == "S") {
        reply(cfg.sReply);
    } else if (cmd == "hp2e2") {
        reply(cfg.enterReply);
        // Only an accepting reply starts an upload. It then resets the block count and the image
        // and removes any earlier image file.
        if (beginsOk(cfg.enterReply)) {
            uploading = true;
            blocks = 0;
            receivedImage.clear();
            if (!cfg.imagePath.empty())
                std::remove(cfg.imagePath.c_str());
        }
    } else if (cmd == "vc8f3") {
        // The camera comes back with what the new firmware reports.
        restarted = true;
        for (const auto& entry : cfg.stringsAfterRestart)
            strings[entry.first] = entry.second;
        const unsigned repeat = cfg.restartNoiseRepeat;
        for (unsigned i = 0; i < repeat; ++i) {
            // Spreads the noise copies evenly over restartNoiseMs: three copies over 100 ms go out
            // at 0, 50 and 100 ms, then scaled by timeScale. A single copy goes out at 0.
            const double at = repeat > 1 ? cfg.restartNoiseMs * i / (repeat - 1) : 0.0;
            out.push_back({at / 1000.0 * timeScale, cfg.restartNoise});
        }
    } else if (cmd.compare(0, 2, "rv") == 0 && parseHexText(cmd.substr(2), address)) {
        const auto text = strings.find(address);
        const auto value = registers.find(address);
        if (errorNow(address))
            reply(cfg.errorReply);
        else if (text != strings.end())
            reply(text->second);
        else if (value != registers.end())
            reply(hexUpper(value->second));
        else
            reply("Error: no such register");
    } else if (cmd.compare(0, 2, "rV") == 0 && parseHexText(cmd.substr(2), address)) {
        const auto text = strings.find(address);
        const auto value = registers.find(address);
        if (errorNow(address))
            reply(cfg.errorReply);
        else if (value != registers.end())
            reply(hexUpper(value->second));
        else if (text != strings.end())
            reply(text->second);
        else
            reply("Error: no such register");
    } else if (cmd[0] == 'V' && cmd.find(',') != std::string::npos) {
        const size_t comma = cmd.find(',');
        uint32_t value = 0;
        if (!parseHexText(cmd.substr(1, comma - 1), address) || !parseHexText(cmd.substr(comma + 1), value)) {
            reply(cfg.unknownReply);
        } else if (errorNow(address)) {
            reply(cfg.errorReply);
        } else {
            registers[address] = value;
            reply("OK");
        }
    } else {
        reply(cfg.unknownReply);
    }
}

void Camera::handleFrame(const std::string& frame, std::vector<Output>& out)
{
    // Every frame counts, rejected ones included, so the fault positions below refer to the
    // arrival number of a frame.
    ++blocks;
    auto reply = [&out](const std::string& text) { out.push_back({0.0, replyLine(text)}); };
    if (frame.size() < 9) {
        reply(cfg.crcErrorReply);
        return;
    }
    const size_t payloadSize = frame.size() - 8;
    std::string data;
    data.reserve(payloadSize);
    for (size_t i = 0; i < payloadSize; ++i) {
        const unsigned char b = static_cast<unsigned char>(frame[i]);
        // These never appear raw in a well-formed payload.
        if (b == 0x0D || b == 0x65 || b == 0x78) {
            reply(cfg.crcErrorReply);
            return;
        }
        if (b != 0xFE) {
            data += static_cast<char>(b);
            continue;
        }
        static const unsigned char kEscaped[] = {0x0A, 0x0D, 0xFE, 0x65, 0x78};
        // An escape in the last payload byte reads as code 0 and is rejected. Codes 1 to 5 index
        // the table, e.g. FE 03 gives 0xFE.
        const unsigned code = i + 1 < payloadSize ? static_cast<unsigned char>(frame[i + 1]) : 0u;
        if (code < 1 || code > 5) {
            reply(cfg.crcErrorReply);
            return;
        }
        data += static_cast<char>(kEscaped[code - 1]);
        ++i;
    }
    char crcText[16];
    // %8x pads with spaces and uses lower case, so a CRC of 0xABC must appear as "     abc" in the
    // frame's last eight bytes.
    std::snprintf(crcText, sizeof crcText, "%8x", blockCrc(data));
    if (frame.compare(payloadSize, 8, crcText) != 0) {
        reply(cfg.crcErrorReply);
        return;
    }
    receivedImage += data;
    if (cfg.badReplyAt.contains(blocks)) {
        reply(cfg.badReply);
    } else {
        const uint32_t total = static_cast<uint32_t>(receivedImage.size());
        // The index is the image size in bytes after this block; wrongIndexAt makes it one too
        // high for that block.
        const uint32_t index = cfg.wrongIndexAt.contains(blocks) ? total + 1 : total;
        // The index starts at the fourteenth character.
        reply("FlashInd idx " + hexUpper(index));
    }
    // Any frame that passes its CRC, a bad reply included, gets the second line unless oneLineAt
    // names its number.
    if (!cfg.oneLineAt.contains(blocks))
        reply(cfg.blockSecondLine);
}

bool Camera::errorNow(uint32_t address)
{
    // Addresses not listed never fail. A false flag fails every access, and a true flag fails only
    // the first, since insert reports whether the address was new.
    const auto it = cfg.errorFirstOnly.find(address);
    if (it == cfg.errorFirstOnly.end())
        return false;
    if (!it->second)
        return true;
    return errorSeen.insert(address).second;
}

void Camera::saveImage() const
{
    if (cfg.imagePath.empty())
        return;
    // Truncates any older file and writes only the payloads that passed their CRC.
    std::ofstream file(cfg.imagePath, std::ios::binary | std::ios::trunc);
    file.write(receivedImage.data(), static_cast<std::streamsize>(receivedImage.size()));
}

} // namespace clsersim
