// The wire form of the firmware image: escaped blocks, each closed by its CRC text and a line feed.
#pragma once

#include <cstdint>

namespace UpdateFrame {

constexpr uint32_t crcPreset = 0xFFFFFFFFu;
constexpr uint8_t escapeByte = 0xFE;
// A block is closed once its payload holds this many bytes.
constexpr int32_t payloadClose = 1014;
constexpr int32_t crcTextLength = 8;
// 1015 payload bytes (1013 plus an escape), the CRC text and the line feed.
constexpr int32_t maxFrameLength = payloadClose + 1 + crcTextLength + 1;

// One step of the reflected IEEE 802.3 CRC-32 register, without the final inversion.
uint32_t crcUpdate(uint32_t crc, uint8_t byte);

// The code byte sent after escapeByte for a byte the camera reserves, 0 for a byte sent as is.
uint8_t escapeCode(uint8_t byte);

struct Frame {
    uint8_t bytes[maxFrameLength];
    int32_t length = 0;
};

// Builds the block that starts at image[position] (position < size) into frame and
// returns the position after its last image byte.
int32_t buildBlock(const uint8_t* image, int32_t size, int32_t position, Frame& frame);

} // namespace UpdateFrame
