// Traceability of an update: the image's digest, the checksum file beside it and
// the update record, one JSON line per camera and attempt.
#pragma once

#include "FirmwareImage.h"

#include <nlohmann/json.hpp>

#include <string>

// The image's SHA-256 as 64 lower-case hexadecimal digits; empty when it was not read.
std::string imageSha256(const FirmwareImage* image);

std::string lowerCase(std::string text);

// "<image>.sha256": where the checksum file of an image lies.
std::string checksumFileName(const std::string& image);

// A checksum file as sha256sum writes it: one line of 64 hexadecimal digits (either
// case), white space, an optional "*" (binary mode) and the file name.
struct ChecksumFile {
    enum class State { Missing, Malformed, Read };
    State state = State::Missing;
    std::string digest; // lower case, when Read
};
ChecksumFile readChecksumFile(const std::string& path);

// The text as a JSON string when it is known, else null.
nlohmann::ordered_json textOrNull(bool known, const String::String& text);

// Appends the object as one line in one write; false when it was not written whole.
bool appendRecordLine(const std::string& path, const nlohmann::ordered_json& line);
