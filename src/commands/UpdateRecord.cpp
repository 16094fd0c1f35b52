#include "UpdateRecord.h"

#include "Fileio.h"
#include "Platform.h"

#include <cctype>
#include <memory>

namespace {

// Far beyond one line of digits and a file name: anything longer is no checksum file.
constexpr int64_t checksumFileLimit = 4096;

bool isBlank(char character)
{
    return character == ' ' || character == '\t';
}

// The digest of one "<digest> [*]<name>" line, or "" when the line is not one.
std::string checksumLineDigest(const std::string& line)
{
    if (line.size() < 66)
        return "";
    for (size_t i = 0; i < 64; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(line[i])))
            return "";
    size_t name = 64;
    while (name < line.size() && isBlank(line[name]))
        ++name;
    if (name == 64)
        return "";
    if (name < line.size() && line[name] == '*')
        ++name;
    return name < line.size() ? lowerCase(line.substr(0, 64)) : "";
}

} // namespace

std::string imageSha256(const FirmwareImage* image)
{
    uint8_t digest[32] = {};
    if (!image || !image->loaded() || !platform::sha256(image->data(), static_cast<size_t>(image->size()), digest))
        return "";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string lowerCase(std::string text)
{
    for (char& character : text)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return text;
}

std::string checksumFileName(const std::string& image)
{
    return image + ".sha256";
}

ChecksumFile readChecksumFile(const std::string& path)
{
    ChecksumFile checksum;
    if (platform::pathKind(path) == platform::PathKind::Missing)
        return checksum;
    checksum.state = ChecksumFile::State::Malformed;
    // Opened as every file of ours is: a FIFO or device is refused without blocking.
    std::unique_ptr<FileIO> in;
    try {
        in = std::make_unique<FileIO>(path.c_str(), FileIO::Read);
    } catch (int) {
        return checksum;
    }
    const int64_t size = in->getSize();
    if (size < 0 || size > checksumFileLimit)
        return checksum;
    std::string text(static_cast<size_t>(size), '\0');
    if (in->read(&text[0], size) != size)
        return checksum;
    // One line, its line end (LF or CR LF) optional.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.find_first_of("\r\n") != std::string::npos)
        return checksum;
    checksum.digest = checksumLineDigest(text);
    if (!checksum.digest.empty())
        checksum.state = ChecksumFile::State::Read;
    return checksum;
}

nlohmann::ordered_json textOrNull(bool known, const String::String& text)
{
    return known ? nlohmann::ordered_json(text.c_str()) : nlohmann::ordered_json(nullptr);
}

bool appendRecordLine(const std::string& path, const nlohmann::ordered_json& line)
{
    return platform::appendToFile(path,
                                  line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}
