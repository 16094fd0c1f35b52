/*
 * Builds the wire frames of the image: each block escapes reserved bytes, runs a CRC-32 over the
 * unescaped image bytes and ends with the CRC as eight hexadecimal characters and a line feed.
 */
#include "UpdateFrame.h"

#include <array>
#include <cstdio>

namespace UpdateFrame {

namespace {

// Built at compile time, one entry per low byte of the register, so crcUpdate takes one lookup per
// byte.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t index = 0; index < 256; ++index) {
        uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[index] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crcTable = makeCrcTable();

} // namespace

uint32_t crcUpdate(uint32_t crc, uint8_t byte)
{
    return crcTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

uint8_t escapeCode(uint8_t byte)
{
    switch (byte) {
    case 0x0A:
        return 1;
    case 0x0D:
        return 2;
    case 0xFE:
        return 3;
    case 0x65:
        return 4;
    case 0x78:
        return 5;
    default:
        return 0;
    }
}

int32_t buildBlock(const uint8_t* image, int32_t size, int32_t position, Frame& frame)
{
    uint32_t crc = crcPreset;
    int32_t length = 0;
    // Example: 1014 plain bytes make 1014 + 8 + 1 = 1023 frame bytes; a reserved byte at payload
    // 1013 makes 1015, so 1024 is the most.
    while (position < size && length < payloadClose) {
        const uint8_t byte = image[position++];
        // The CRC covers the image byte itself, never its two-byte escape.
        crc = crcUpdate(crc, byte);
        if (const uint8_t code = escapeCode(byte)) {
            frame.bytes[length++] = escapeByte;
            frame.bytes[length++] = code;
        } else {
            frame.bytes[length++] = byte;
        }
    }
    // "%8x" pads with spaces; the terminating zero lands where the line feed goes.
    std::snprintf(reinterpret_cast<char*>(frame.bytes + length), crcTextLength + 1, "%8x", static_cast<unsigned>(crc));
    length += crcTextLength;
    frame.bytes[length++] = '\n';
    frame.length = length;
    return position;
}

} // namespace UpdateFrame
