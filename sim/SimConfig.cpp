/*
 * Reads the simulator's INI-like file into a LibraryConfig with one PortConfig and CameraConfig
 * per port. loadConfig first collects every "key = value" line into per-section maps, then applies
 * the [library] section, then applies each [portN] section on top of the library defaults for that
 * port. applyLibraryKey and applyPortKey turn one key into a field, using the small number, list
 * and escape parsers defined here. applyChecked wraps each key so that unknown keys and unparsable
 * values are warned about on standard error instead of stopping the load.
 */
#include "SimConfig.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>

namespace clsersim {

namespace {

using Section = std::map<std::string, std::string>;

// A string made only of blanks gives an empty string rather than a substring with a wrapped
// length.
std::string trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Parsing goes through std::stoull, so junk text or a value beyond 64 bits throws. The check on
// `used` rejects input such as "12x" that stoull would partly accept.
uint64_t toUnsigned(const std::string& text, int base)
{
    if (text.empty())
        throw std::invalid_argument("empty number");
    size_t used = 0;
    const unsigned long long v = std::stoull(text, &used, base);
    if (used != text.size())
        throw std::invalid_argument("trailing characters");
    return v;
}

uint32_t hex32(const std::string& text)
{
    return static_cast<uint32_t>(toUnsigned(text, 16));
}

// Gives the value of one hex digit of either case, or -1 when the character is not one, so that
// callers can test before they combine two digits.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A count as a library reports it; "-1" and the like wrap round as they do in C.
uint32_t count32(const std::string& text)
{
    // The magnitude is negated in 64 bits and then cut to 32, so "-1" becomes 0 - 1 =
    // 0xFFFFFFFFFFFFFFFF, which is 0xFFFFFFFF after the cast.
    if (!text.empty() && text[0] == '-')
        return static_cast<uint32_t>(uint64_t{0} - toUnsigned(text.substr(1), 10));
    const uint64_t value = toUnsigned(text, 10);
    if (value > UINT32_MAX)
        throw std::out_of_range("more than 32 bits");
    return static_cast<uint32_t>(value);
}

// Ports that really exist, each with its state; absurd counts are for ports_claimed.
uint64_t portCount(const std::string& text)
{
    // Each port gets a full Port object with its own camera, so the count is capped here.
    // ports_claimed only changes the reported number.
    const uint64_t value = toUnsigned(text, 10);
    if (value > 1024)
        throw std::out_of_range("more than 1024 ports");
    return value;
}

bool parseBool(const std::string& v)
{
    // Only these four exact lower-case spellings count as true. Anything else, "TRUE" included, is
    // false and never raises a warning.
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

// Keys that may appear in a [portN] section, or in [library] as the default for every port.
bool applyPortKey(PortConfig& p, const std::string& key, const std::string& value)
{
    // Text-like keys take the unescaped value, while numeric and list keys parse the raw value. A
    // key that matches no branch returns false, so the caller can report it as unknown.
    CameraConfig& c = p.camera;
    const std::string text = unescape(value);
    // Matches a key prefix such as "reg." and hands back the rest, so "reg.1a0" yields "1a0",
    // which is then read as a hex address.
    auto prefixed = [&key](const char* prefix, std::string& rest) {
        const std::string pre(prefix);
        if (key.compare(0, pre.size(), pre) != 0)
            return false;
        rest = key.substr(pre.size());
        return true;
    };
    std::string rest;
    if (key == "identifier")
        p.identifier = text;
    else if (key == "identifier_size0")
        p.identifierSize0 = parseBool(value);
    else if (key == "init_fail_at")
        p.initFailAt = CallList::parse(value);
    else if (key == "init_fail_code")
        p.initFailCode = std::stoi(value);
    else if (key == "flush_fail_at")
        p.flushFailAt = CallList::parse(value);
    else if (key == "baud_fail_at")
        p.baudFailAt = CallList::parse(value);
    else if (key == "baud")
        p.baud = static_cast<uint32_t>(toUnsigned(value, 10));
    else if (key == "write_max")
        p.writeMax = static_cast<uint32_t>(toUnsigned(value, 10));
    else if (key == "write_refuse_at")
        p.writeRefuseAt = CallList::parse(value);
    else if (key == "write_timeout_at")
        p.writeTimeoutAt = CallList::parse(value);
    else if (key == "write_timeout_accept")
        p.writeTimeoutAccept = static_cast<uint32_t>(toUnsigned(value, 10));
    else if (key == "write_fault_code")
        p.writeFaultCode = std::stoi(value);
    else if (key == "avail_claimed")
        p.availClaimed = count32(value);
    else if (key == "write_reported")
        p.writeReported = count32(value);
    else if (key == "read_reported")
        p.readReported = count32(value);
    else if (key == "write_result")
        p.writeResult = std::stoi(value);
    else if (key == "read_result")
        p.readResult = std::stoi(value);
    else if (key == "camera")
        c.present = value != "silent";
    else if (key == "model")
        c.strings[0xA490] = text;
    else if (key == "firmware")
        c.strings[0xA4B0] = text;
    else if (key == "serial")
        c.strings[0xA500] = text;
    else if (key == "device_info")
        c.strings[0xA470] = text;
    else if (key == "model_after_restart")
        c.stringsAfterRestart[0xA490] = text;
    else if (key == "firmware_after_restart")
        c.stringsAfterRestart[0xA4B0] = text;
    else if (key == "serial_after_restart")
        c.stringsAfterRestart[0xA500] = text;
    else if (key == "silent_after_restart")
        c.silentAfterRestart = parseBool(value);
    else if (key == "chatter_after_restart")
        c.chatterAfterRestart = count32(value);
    else if (prefixed("str.", rest))
        c.strings[hex32(rest)] = text;
    else if (prefixed("reg.", rest))
        c.registers[hex32(rest)] = hex32(value);
    else if (prefixed("error.", rest)) {
        // "always" keeps the error on every access to that address and "first" limits it to the
        // first one. Any other word throws, and applyChecked then reports it as a bad value.
        if (value == "always")
            c.errorFirstOnly[hex32(rest)] = false;
        else if (value == "first")
            c.errorFirstOnly[hex32(rest)] = true;
        else
            throw std::invalid_argument("expected always or first");
    } else if (key == "error_reply")
        c.errorReply = text;
    else if (prefixed("reply.", rest))
        c.rawReplies[unescape(rest)] = text;
    else if (key == "unknown_reply")
        c.unknownReply = text;
    else if (key == "s_reply")
        c.sReply = text;
    else if (key == "hp2e2_reply")
        c.enterReply = text;
    else if (key == "block_second_line")
        c.blockSecondLine = text;
    else if (key == "crc_error_reply")
        c.crcErrorReply = text;
    else if (key == "block_wrong_index_at")
        c.wrongIndexAt = CallList::parse(value);
    else if (key == "block_bad_reply_at")
        c.badReplyAt = CallList::parse(value);
    else if (key == "block_bad_reply")
        c.badReply = text;
    else if (key == "block_one_line_at")
        c.oneLineAt = CallList::parse(value);
    else if (key == "x_reply")
        c.xReply = text;
    else if (key == "ee_reply")
        c.eeReply = text;
    else if (key == "flash_seconds")
        c.flashSeconds = std::stod(value);
    else if (key == "flash_silent")
        c.flashSilent = parseBool(value);
    else if (key == "flash_result")
        c.flashResult = text;
    else if (key == "restart_noise")
        c.restartNoise = text;
    else if (key == "restart_noise_repeat")
        c.restartNoiseRepeat = static_cast<unsigned>(toUnsigned(value, 10));
    else if (key == "restart_noise_ms")
        c.restartNoiseMs = std::stod(value);
    else if (key == "image_file")
        c.imagePath = text;
    else
        return false;
    // A recognized key reports true even when the field is already set, so a later duplicate key
    // overwrites an earlier one.
    return true;
}

// "version" is parsed with base 0, so "0x10", "020" and "16" all give valid numbers. "ports"
// resizes the port list, whose length sets how many [portN] sections are read.
bool applyLibraryKey(LibraryConfig& l, const std::string& key, const std::string& value)
{
    if (key == "manufacturer")
        l.manufacturer = unescape(value);
    else if (key == "manufacturer_size0")
        l.manufacturerSize0 = parseBool(value);
    else if (key == "version")
        l.version = static_cast<uint32_t>(toUnsigned(value, 0));
    else if (key == "texts_unterminated")
        l.textsUnterminated = parseBool(value);
    else if (key == "record")
        l.recordPath = unescape(value);
    else if (key == "record_reads")
        l.recordReads = parseBool(value);
    else if (key == "timeout_scale")
        l.timeoutScale = std::stod(value);
    else if (key == "ports")
        l.ports.resize(static_cast<size_t>(portCount(value)));
    else if (key == "ports_claimed")
        l.portsClaimed = count32(value);
    else
        return false;
    return true;
}

void warn(const std::string& file, const std::string& section, const std::string& key, const std::string& why)
{
    // Every warning has the form "clsersim: file: [section] key: reason" on standard error.
    std::cerr << "clsersim: " << file << ": [" << section << "] " << key << ": " << why << '\n';
}

// Applies one key and reports keys that are unknown or whose value does not parse.
void applyChecked(const std::string& file, const std::string& section, const std::string& key,
                  const std::function<bool()>& apply)
{
    // Both a false return and any thrown exception become warnings, so one bad line never stops
    // the rest of the file from loading.
    try {
        if (!apply())
            warn(file, section, key, "unknown key");
    } catch (const std::exception& e) {
        warn(file, section, key, std::string("bad value (") + e.what() + ")");
    }
}

std::string resolve(const std::string& dir, const std::string& path)
{
    // An empty path stays empty, so an unset record or image path stays off instead of turning
    // into the directory itself.
    if (path.empty() || std::filesystem::path(path).is_absolute())
        return path;
    return (std::filesystem::path(dir) / path).string();
}

} // namespace

// These four addresses are the ones that the model, firmware, serial and device_info keys
// overwrite. The noise string is built with an explicit length of 3 so that its embedded zero byte
// is kept.
CameraConfig::CameraConfig()
    : strings{{0xA490, "LQ2048-CL"},
              {0xA4B0, "1.0.0"},
              {0xA500, "SN000001"},
              {0xA470, "Lorvex Quelt camera simulator"}},
      restartNoise(std::string("\xf0\x00\x1b", 3) + "boot\x80\x9f\r\n")
{
}

CallList CallList::parse(const std::string& text)
{
    CallList list;
    const std::string all = trim(text);
    // "all" is a single range starting at call 1, since calls are counted from 1.
    if (all == "all") {
        list.ranges.push_back({1, UINT64_MAX});
        return list;
    }
    size_t start = 0;
    // Using <= makes the text after the last comma count as an item. Empty items, such as from ""
    // or a trailing comma, are skipped.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos)
            comma = all.size();
        const std::string item = trim(all.substr(start, comma - start));
        if (!item.empty()) {
            const size_t dash = item.find('-');
            // A dashed item becomes an inclusive range, and an empty right side means no upper
            // end. For example, "3, 4-6, 7-" gives {3,3}, {4,6} and {7,UINT64_MAX}.
            if (dash == std::string::npos) {
                const uint64_t n = toUnsigned(item, 10);
                list.ranges.push_back({n, n});
            } else {
                const std::string last = trim(item.substr(dash + 1));
                list.ranges.push_back(
                    {toUnsigned(trim(item.substr(0, dash)), 10), last.empty() ? UINT64_MAX : toUnsigned(last, 10)});
            }
        }
        start = comma + 1;
    }
    return list;
}

bool CallList::contains(uint64_t n) const
{
    // The ranges are checked in turn and may overlap. An empty list contains no call, so the
    // matching fault never strikes.
    for (const Range& r : ranges) {
        if (n >= r.first && n <= r.last)
            return true;
    }
    return false;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end of the text is copied as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Pre-increment steps past the backslash. Any character after it that is not a known
        // escape is copied literally, which is how "\\" becomes one backslash.
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 's')
            out += ' ';
        else if (c == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            // This branch is reached only when two hex digits follow, so "\x2C" gives the single
            // byte 0x2C. A short or bad "\x" falls through and emits just "x".
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

LibraryConfig loadConfig(const std::string& iniPath)
{
    std::map<std::string, Section> sections;
    std::vector<std::pair<std::string, std::string>> order; // (section, key) as written
    // A file that cannot be opened makes getline fail at once. The sections stay empty and the
    // defaults with one port are returned.
    std::ifstream in(iniPath, std::ios::binary);
    std::string line;
    // Keys written before any section header belong to [library].
    std::string current = "library";
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // A header like "[ port1 ]" is trimmed to "port1" before it is stored.
        if (line.front() == '[' && line.back() == ']') {
            current = trim(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            warn(iniPath, current, line, "no '='");
            continue;
        }
        // Each section keeps only the last value given for a key.
        sections[current][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }

    const std::string dir = std::filesystem::path(iniPath).parent_path().string();

    LibraryConfig cfg;
    // One port exists unless a library "ports" key resizes the list.
    cfg.ports.resize(1);
    const Section& library = sections["library"];
    for (const auto& [key, value] : library) {
        // Each library key is tried first as a library setting and then, on a throwaway
        // PortConfig, as a port default. This way a bad or unknown default is warned about exactly
        // once here.
        applyChecked(iniPath, "library", key, [&, k = key, v = value] {
            if (applyLibraryKey(cfg, k, v))
                return true;
            PortConfig probe; // a port key given as the default for all ports
            return applyPortKey(probe, k, v);
        });
    }
    cfg.recordPath = resolve(dir, cfg.recordPath);
    for (size_t i = 0; i < cfg.ports.size(); ++i) {
        PortConfig& port = cfg.ports[i];
        // The name SimPortN is set before the library defaults are applied, so a library
        // "identifier" key overrides it for every port.
        port.identifier = "SimPort" + std::to_string(i);
        for (const auto& [key, value] : library) {
            try {
                // Defaults were already validated through the probe above, so their exceptions are
                // ignored here instead of being warned about once per port.
                applyPortKey(port, key, value);
            } catch (const std::exception&) {
                // already reported above
            }
        }
        const std::string name = "port" + std::to_string(i);
        for (const auto& [key, value] : sections[name]) {
            // Port section keys are applied after the defaults and so override them.
            applyChecked(iniPath, name, key, [&, k = key, v = value] { return applyPortKey(port, k, v); });
        }
        if (port.camera.imagePath.empty() && !cfg.recordPath.empty()) {
            // For example, record "log.txt" gives "log.txt.port0.image". The record path has
            // already been resolved against the file's directory.
            port.camera.imagePath = cfg.recordPath + ".port" + std::to_string(i) + ".image";
        }
        port.camera.imagePath = resolve(dir, port.camera.imagePath);
    }
    for (const auto& entry : sections) {
        const std::string& name = entry.first;
        if (name == "library")
            continue;
        bool known = false;
        // A section name is known only if it is "port0" to "portN-1" for the final port count.
        // With ports = 2, a [port5] section is reported and ignored.
        for (size_t i = 0; i < cfg.ports.size(); ++i)
            known = known || name == "port" + std::to_string(i);
        if (!known)
            warn(iniPath, name, "", "section ignored");
    }
    return cfg;
}

} // namespace clsersim
