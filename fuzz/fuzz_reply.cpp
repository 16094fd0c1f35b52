// Reply classification and the flash-index parser, against plain reference forms.
#include "ClSerial_Quelt.h"

#include <cctype>
#include <string>

namespace {

// The value of the leading hexadecimal digits, or -1 once it needs more than 32 bits.
int64_t referenceHex(const std::string& text)
{
    // Accumulates in 64 bits so that the test below sees a value above 32 bits before it could
    // wrap. For example, "100000000" (nine digits) reaches 0x100000000 and gives -1, while
    // "ffffffff" gives 4294967295.
    uint64_t value = 0;
    for (const char character : text) {
        // Stops at the first character that is not a hex digit, so "12g4" reads as 0x12 and an
        // empty text reads as 0.
        if (!std::isxdigit(static_cast<unsigned char>(character)))
            break;
        const int digit = std::isdigit(static_cast<unsigned char>(character))
                              ? character - '0'
                              : std::tolower(static_cast<unsigned char>(character)) - 'a' + 10;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return -1;
    }
    return static_cast<int64_t>(value);
}

bool referenceBeginsWith(const std::string& reply, const std::string& lowerCaseText)
{
    if (reply.size() < lowerCaseText.size())
        return false;
    for (size_t i = 0; i < lowerCaseText.size(); ++i) {
        // Lowers only A to Z, by hand and without the locale, so "OK done" matches "ok" and
        // "FlashInd x" matches "flashind".
        const char character = reply[i] >= 'A' && reply[i] <= 'Z' ? static_cast<char>(reply[i] - 'A' + 'a') : reply[i];
        if (character != lowerCaseText[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The port hands the protocol printable text without zero bytes.
    std::string reply(reinterpret_cast<const char*>(data), size);
    // Both sides must see the same text, and the String gets only what comes before the first zero
    // byte.
    reply = reply.substr(0, reply.find('\0'));
    const String::String text(reply.c_str());

    const std::optional<uint32_t> fitted = parseHex32(text);
    const int64_t expected = referenceHex(reply);
    // parseHex32 must be empty exactly when the reference overflows, and must agree with the
    // reference value otherwise.
    if (fitted.has_value() != (expected >= 0) || (fitted && *fitted != static_cast<uint64_t>(expected)))
        __builtin_trap();
    if (fitted && parseHex(text) != *fitted)
        __builtin_trap();

    // Each reply word is compared as a case-insensitive prefix, and shorter replies never match.
    for (const char* word : {"ok", "error", "flashind"})
        if (replyBeginsWith(text, word) != referenceBeginsWith(reply, word))
            __builtin_trap();
    return 0;
}
