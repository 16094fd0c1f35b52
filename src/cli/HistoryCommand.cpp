/*
 * Finds the update record and prints it. recordFileName takes the option's path when one is given,
 * else reads [Record] File= from the settings file and notes whether that file failed to load.
 * printHistory reads the record one line at a time and parses each line as a JSON object. It keeps
 * only the lines whose serial matches, when a serial is given. In JSON mode it echoes the kept
 * lines unchanged; otherwise it collects chosen fields into rows and prints them as space-aligned
 * columns under a header row.
 */
#include "HistoryCommand.h"

#include "ControlEscape.h"
#include "Fileio.h"
#include "Inifile.h"
#include "Product.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A field of a record line as text; "" when missing or not a text.
std::string field(const nlohmann::json& line, const char* name)
{
    const auto found = line.find(name);
    if (found == line.end() || found->is_null())
        return "";
    // A value that is present but not a string comes back as its JSON text, so a boolean confirm
    // reads "true" and a number reads as its digits.
    return found->is_string() ? found->get<std::string>() : found->dump();
}

} // namespace

RecordName recordFileName(const std::string& option)
{
    RecordName name;
    if (!option.empty()) {
        name.path = option;
        return name;
    }
    INIFile settings(settingsFileName);
    // A failed load is kept for the caller to refuse on, because a path read from an unloaded file
    // cannot be told apart from one that was never set.
    name.settingsUnreadable = !settings.load();
    name.path = INIFileSection::getValue(settings.getSection("Record"), "File").trim().c_str();
    return name;
}

std::string unreadableSettingsText()
{
    return std::string("the settings file cannot be read: ") + settingsFileName;
}

bool printHistory(const std::string& path, const std::string& serial, bool json, std::ostream& out, std::ostream& err)
{
    // Opened as every file of ours is: a FIFO or device is refused without blocking.
    std::unique_ptr<FileIO> in;
    try {
        in = std::make_unique<FileIO>(path.c_str(), FileIO::Read);
    } catch (int) {
        // The caller turns false into its RecordFailed status.
        return false;
    }
    const char* const columns[] = {"end", "port", "model", "serial", "before", "after", "status", "confirm", "sha256"};
    // The header is rows[0], so the column widths below also cover the column titles.
    std::vector<std::vector<std::string>> rows = {std::vector<std::string>(std::begin(columns), std::end(columns))};
    size_t number = 0;
    // The loop stops at the first read of length zero; number counts every line read, so warnings
    // name the line's place in the file.
    for (String::String read; (read = in->readWholeLine()).length() > 0;) {
        ++number;
        std::string text(read.c_str(), read.length());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Parsing with exceptions turned off yields a discarded value for bad text. Neither that
        // nor valid JSON that is not an object (an array, a number) passes this check.
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (!line.is_object()) {
            err << path << ":" << number << ": not a record line, passed over" << std::endl;
            continue;
        }
        if (!serial.empty() && field(line, "serial") != serial)
            continue;
        if (json) {
            out << text << std::endl;
            continue;
        }
        rows.push_back({field(line, "end"), field(line, "port"), field(line, "model"), field(line, "serial"),
                        field(line, "firmware_before"), field(line, "firmware_after"), field(line, "status"),
                        field(line, "confirm"), field(line, "image_sha256").substr(0, 12)});
    }
    if (json)
        return true;
    // Each width is the longest cell in its column. A 4-character "port" title over a 7-character
    // port name gives width 7, so the title gets 7-4+2 = 5 spaces after it.
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i] + std::string(widths[i] - row[i].size() + 2, ' ') : row[i];
        out << escapeControls(line) << std::endl;
    }
    return true;
}
