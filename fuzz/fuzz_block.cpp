// The block builder against a decoder written apart from it: every frame fits
// 1024 bytes, carries none of the reserved values raw, holds its own CRC text, and
// the frames decode back to the image.
#include "UpdateFrame.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const uint8_t reserved[] = {0x0A, 0x0D, 0xFE, 0x65, 0x78};

uint32_t bitwiseCrc(const std::vector<uint8_t>& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// The payload of one frame, or a trap when the frame is malformed.
std::vector<uint8_t> decode(const UpdateFrame::Frame& frame)
{
    if (frame.length < 1 + 8 + 1 || frame.length > 1024 || frame.bytes[frame.length - 1] != '\n')
        __builtin_trap();
    const int32_t payloadEnd = frame.length - 1 - 8;
    std::vector<uint8_t> payload;
    for (int32_t i = 0; i < payloadEnd; ++i) {
        const uint8_t byte = frame.bytes[i];
        if (byte == 0xFE) {
            if (i + 1 >= payloadEnd)
                __builtin_trap();
            const uint8_t code = frame.bytes[++i];
            if (code < 1 || code > 5)
                __builtin_trap();
            payload.push_back(reserved[code - 1]);
            continue;
        }
        for (const uint8_t value : reserved)
            if (byte == value)
                __builtin_trap();
        payload.push_back(byte);
    }
    char crcText[9];
    std::snprintf(crcText, sizeof crcText, "%8x", static_cast<unsigned>(bitwiseCrc(payload)));
    if (std::string(reinterpret_cast<const char*>(frame.bytes + payloadEnd), 8) != crcText)
        __builtin_trap();
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int32_t imageSize = static_cast<int32_t>(size);
    std::vector<uint8_t> decoded;
    UpdateFrame::Frame frame;
    for (int32_t position = 0; position < imageSize;) {
        const int32_t next = UpdateFrame::buildBlock(data, imageSize, position, frame);
        if (next <= position || next > imageSize)
            __builtin_trap();
        const std::vector<uint8_t> payload = decode(frame);
        if (payload.size() != static_cast<size_t>(next - position))
            __builtin_trap();
        decoded.insert(decoded.end(), payload.begin(), payload.end());
        position = next;
    }
    if (decoded != std::vector<uint8_t>(data, data + size))
        __builtin_trap();
    return 0;
}
