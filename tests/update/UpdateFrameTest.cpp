/*
 * Checks the upload's block framing on its own: the CRC register, the escape table, and how
 * buildBlock cuts an image into frames. buildBlock takes the image, its size and a start position,
 * fills a Frame with bytes and a length, and returns the position after the last image byte it
 * used. The local framesOf calls it from 0 until that position reaches the size and records each
 * returned position. A frame is the escaped payload, eight characters of CRC text and an LF, and a
 * block closes once its payload reaches 1014 bytes.
 */
#include "UpdateFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UpdateFrame::Frame;

// The string is built from the pointer and the length, so zero bytes inside the frame are kept.
std::string frameText(const Frame& frame)
{
    return std::string(reinterpret_cast<const char*>(frame.bytes), static_cast<size_t>(frame.length));
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Every frame of an image, as the upload would send them.
std::vector<std::string> framesOf(const std::vector<uint8_t>& image, std::vector<int32_t>& positions)
{
    std::vector<std::string> frames;
    Frame frame;
    const int32_t size = static_cast<int32_t>(image.size());
    for (int32_t position = 0; position < size;) {
        // Each call uses image bytes from position until its block closes. The return value is
        // where the next block starts, for example 0 to 1014 for a plain image.
        position = UpdateFrame::buildBlock(image.data(), size, position, frame);
        positions.push_back(position);
        frames.push_back(frameText(frame));
    }
    return frames;
}

TEST(UpdateFrame, CrcRegisterIsTheComplementOfTheStandardCrc32)
{
    uint32_t crc = UpdateFrame::crcPreset;
    for (char byte : std::string("123456789"))
        crc = UpdateFrame::crcUpdate(crc, static_cast<uint8_t>(byte));
    // 0xCBF43926 is the standard CRC-32 check value for "123456789". With the preset and no final
    // inversion, the register holds its complement.
    EXPECT_EQ(crc, ~0xCBF43926u);
}

TEST(UpdateFrame, EscapesExactlyTheFiveReservedBytes)
{
    const std::pair<uint8_t, uint8_t> reserved[] = {{0x0A, 1}, {0x0D, 2}, {0xFE, 3}, {0x65, 4}, {0x78, 5}};
    // All 256 values are tried, so a byte escaped by mistake fails as well. Reserved bytes get
    // codes 1 to 5 in table order, and every other byte gets 0.
    for (int value = 0; value < 256; ++value) {
        uint8_t expected = 0;
        for (const auto& entry : reserved)
            if (entry.first == value)
                expected = entry.second;
        EXPECT_EQ(UpdateFrame::escapeCode(static_cast<uint8_t>(value)), expected) << "byte " << value;
    }
}

TEST(UpdateFrame, ShortImagesMakeOneFrameWithASpacePaddedCrcText)
{
    // "abc" gives 3 payload bytes, 8 CRC characters and an LF. "0" shows the CRC text
    // right-aligned with a leading space. "e\nx" becomes three escape pairs, FE 04, FE 01 and FE
    // 05.
    const struct {
        const char* image;
        const char* frame;
    } cases[] = {
        {"abc", "abccadbbe3d\n"},
        {"0", "0 b2420de\n"},
        {"e\nx", "\xfe\x04\xfe\x01\xfe\x05"
                 "ea933ea2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::vector<int32_t> positions;
        const std::vector<std::string> frames = framesOf(bytesOf(c.image), positions);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], c.frame);
        // A single frame uses the whole image, so the returned position equals the image length.
        EXPECT_EQ(positions[0], static_cast<int32_t>(std::string(c.image).size()));
    }
}

TEST(UpdateFrame, PlainImageIsCutIntoFramesOf1014ImageBytes)
{
    std::vector<uint8_t> image(3000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>('0' + i % 10);
    std::vector<int32_t> positions;
    const std::vector<std::string> frames = framesOf(image, positions);
    ASSERT_EQ(frames.size(), 3u);
    // A full frame is 1014 + 8 + 1 = 1023 bytes. The last block carries 3000 − 2028 = 972 bytes,
    // which is 981 with its CRC and LF. The positions 0x3F6, 0x7EC and 0xBB8 are 1014, 2028 and
    // 3000.
    EXPECT_EQ(frames[0].size(), 1023u);
    EXPECT_EQ(frames[1].size(), 1023u);
    EXPECT_EQ(frames[2].size(), 981u);
    EXPECT_EQ(positions, (std::vector<int32_t>{0x3F6, 0x7EC, 0xBB8}));
    for (const std::string& frame : frames)
        EXPECT_EQ(frame.find('\n'), frame.size() - 1);
}

TEST(UpdateFrame, AllEscapedImageCarries507BytesABlock)
{
    // Each 0x65 becomes two bytes, so 507 image bytes fill a 1014-byte payload. Since 2000 = 3 ×
    // 507 + 479, the last frame carries 958 payload bytes.
    const std::vector<uint8_t> image(2000, 0x65);
    std::vector<int32_t> positions;
    const std::vector<std::string> frames = framesOf(image, positions);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(positions, (std::vector<int32_t>{507, 1014, 1521, 2000}));
    EXPECT_EQ(frames[0].size(), 1014u + 9u);
    EXPECT_EQ(frames[3].size(), 479u * 2u + 9u);
}

TEST(UpdateFrame, AnEscapeAfter1013PayloadBytesMakesTheLongestFrame)
{
    // After 1013 plain bytes the CR takes two more, so the payload closes at 1015 and the frame
    // reaches 1024 bytes. The 'B' goes alone into a second frame.
    std::vector<uint8_t> image(1013, 'A');
    image.push_back(0x0D);
    image.push_back('B');
    std::vector<int32_t> positions;
    const std::vector<std::string> frames = framesOf(image, positions);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), static_cast<size_t>(UpdateFrame::maxFrameLength));
    EXPECT_EQ(frames[0].size(), 1024u);
    EXPECT_EQ(frames[0].substr(1013, 2), "\xfe\x02");
    EXPECT_EQ(positions, (std::vector<int32_t>{1014, 1015}));
}

} // namespace
