// The string formatter and the tokenizer against the standard library: the input
// is split at its first zero byte into a text and a delimiter set.
#include "Stringcls.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Splits at every delimiter character and keeps empty tokens between adjacent delimiters and at
// both ends, so "a;;b;" with ";" gives "a", "", "b", "". With no delimiters the whole text is one
// token, and an empty text gives a single empty token.
std::vector<std::string> referenceTokens(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        const size_t end = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return tokens;
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string text = input.substr(0, zero);
    // Without a zero byte the delimiter set is ";". Otherwise it runs from after the first zero
    // byte up to the next one.
    std::string delimiters = zero == std::string::npos ? ";" : input.substr(zero + 1);
    delimiters = delimiters.substr(0, delimiters.find('\0'));

    String::StringTokenizer tokenizer(text.c_str(), delimiters.c_str());
    std::vector<std::string> tokens;
    // The bound stops a tokenizer that never runs dry: the reference yields at most one token more
    // than the text has characters, so one extra token already fails the comparison.
    while (tokenizer.hasMoreTokens() && tokens.size() <= text.size() + 1)
        tokens.emplace_back(tokenizer.nextToken().c_str());
    if (tokens != referenceTokens(text, delimiters))
        __builtin_trap();

    const int32_t number = String::String(text.c_str()).toInt();
    const long long reference = std::strtoll(text.c_str(), nullptr, 10);
    // toInt must match strtoll clamped to the 32-bit range. For example, "99999999999" must give
    // INT_MAX and "  -12x" must give -12.
    if (number != (reference > INT_MAX ? INT_MAX : reference < INT_MIN ? INT_MIN : reference))
        __builtin_trap();

    const String::Printf formatted("%s|%d|%08x|%.3s", text.c_str(), number, static_cast<unsigned>(number),
                                   delimiters.c_str());
    // 64 spare bytes hold the eleven characters %d can take, the eight from %08x and the three
    // separators, so snprintf never truncates the reference.
    std::vector<char> expected(text.size() + delimiters.size() + 64);
    std::snprintf(expected.data(), expected.size(), "%s|%d|%08x|%.3s", text.c_str(), number,
                  static_cast<unsigned>(number), delimiters.c_str());
    // The formatter's reported length must also equal the reference's, not only its characters.
    if (std::string(formatted.c_str()) != expected.data() ||
        formatted.length() != static_cast<int32_t>(std::string(expected.data()).size()))
        __builtin_trap();

    const String::String trimmed = String::String(text.c_str()).trim();
    const size_t first = text.find_first_not_of(" \r\n\t");
    // Strips space, CR, LF and tab from both ends; a text of only those characters trims to "".
    const std::string referenceTrim =
        first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \r\n\t") - first + 1);
    if (referenceTrim != trimmed.c_str())
        __builtin_trap();
    return 0;
}
