// Traceability of an update: the image's digest and the update record, one JSON
// line per camera and attempt.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

// The file's SHA-256 as 64 lower-case hexadecimal digits and its size; an empty
// text when it cannot be read.
std::string imageSha256(const std::string& path, int64_t& size);

// The record file: the option's, else [Record] File= of the settings file; empty: none.
std::string recordFileName(const std::string& option);

// Appends the object as one line in one write; false when it was not written whole.
bool appendRecordLine(const std::string& path, const nlohmann::ordered_json& line);

// The record's lines as a table, newest last, one line per update, or (json) the
// lines themselves; only those of serial when it is not empty. Lines that are not
// JSON objects are passed over with a warning on err. False when the file cannot be read.
bool printHistory(const std::string& path, const std::string& serial, bool json, std::ostream& out, std::ostream& err);
