/*
 * Implements the String value type. Each instance owns a heap buffer of len + 1 bytes ending in a
 * zero, so c_str is never null. Constructors fill that buffer through assign. Concatenation,
 * substring and format build a new buffer and hand it to adopt on a fresh String. Assignment
 * copies first and then swaps. StringTokenizer works on its own copy of the text and moves a
 * position forward until it becomes -1.
 */
#include "Stringcls.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace String {

namespace {
int32_t textLength(const char* text)
{
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}
} // namespace

String::String()
{
    // Even an empty String owns a one-byte buffer holding the zero.
    assign("", 0);
}

String::String(const char* text)
{
    // A null pointer reads as the empty text.
    assign(text ? text : "", textLength(text));
}

String::String(const String& other)
{
    assign(other.chars, other.len);
}

String::String(int32_t number)
{
    // 16 bytes hold the longest int32, "-2147483648": 11 characters plus the zero.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", number);
    assign(buffer, textLength(buffer));
}

String::~String()
{
    delete[] chars;
}

void String::swap(String& other) noexcept
{
    std::swap(bufferSize, other.bufferSize);
    std::swap(len, other.len);
    std::swap(chars, other.chars);
}

String& String::operator=(const String& other)
{
    // The copy is made before anything changes, so self-assignment works. The old buffer is freed
    // by the temporary's destructor after the swap.
    String copy(other);
    swap(copy);
    return *this;
}

String& String::operator=(const char* text)
{
    String copy(text);
    swap(copy);
    return *this;
}

void String::assign(const char* text, int32_t length)
{
    // assign never frees chars, so it is only right where chars is still null, as in the
    // constructors.
    char* buffer = new char[length + 1];
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = 0;
    chars = buffer;
    len = length;
    bufferSize = length + 1;
}

void String::adopt(char* buffer, int32_t length)
{
    // The buffer owned until now is freed, so adopting into a default-constructed String drops its
    // one-byte empty text.
    delete[] chars;
    chars = buffer;
    len = length;
    bufferSize = length + 1;
}

bool String::operator==(const String& other) const
{
    return len == other.len && std::memcmp(chars, other.chars, static_cast<size_t>(len)) == 0;
}

bool String::operator==(const char* text) const
{
    // Stops at the first zero byte, and a null text equals the empty String.
    return std::strcmp(chars, text ? text : "") == 0;
}

String String::operator+(const String& other) const
{
    String result;
    char* buffer = new char[len + other.len + 1];
    std::memcpy(buffer, chars, static_cast<size_t>(len));
    // The + 1 also copies other's closing zero, so the buffer ends correctly without a separate
    // store.
    std::memcpy(buffer + len, other.chars, static_cast<size_t>(other.len) + 1);
    result.adopt(buffer, len + other.len);
    return result;
}

String String::operator+(const char* text) const
{
    return *this + String(text);
}

String String::operator+(char character) const
{
    // A zero character gives an empty String, so appending it adds nothing.
    const char text[2] = {character, 0};
    return *this + String(text);
}

String String::operator+(int32_t number) const
{
    return *this + String(number);
}

String operator+(const char* text, const String& string)
{
    return String(text) + string;
}

String String::substring(int32_t from, int32_t to) const
{
    // The end is exclusive and out-of-range bounds are clamped. For "hello", substring(1, 3) gives
    // "el" and substring(-2, 99) gives "hello". substring(4, 2) gives "".
    if (from < 0)
        from = 0;
    if (to < 0 || to > len)
        to = len;
    if (from >= len || from >= to)
        return String();
    String result;
    char* buffer = new char[to - from + 1];
    std::memcpy(buffer, chars + from, static_cast<size_t>(to - from));
    buffer[to - from] = 0;
    result.adopt(buffer, to - from);
    return result;
}

bool String::matchesAt(int32_t position, const String& text) const
{
    return std::memcmp(chars + position, text.chars, static_cast<size_t>(text.len)) == 0;
}

int32_t String::indexOf(const String& text) const
{
    // When text is longer than this, len - text.len is negative and the loop never runs, giving
    // -1. An empty text is found at 0 here, and at len by lastIndexOf.
    for (int32_t position = 0; position <= len - text.len; ++position)
        if (matchesAt(position, text))
            return position;
    return -1;
}

int32_t String::lastIndexOf(const String& text) const
{
    for (int32_t position = len - text.len; position >= 0; --position)
        if (matchesAt(position, text))
            return position;
    return -1;
}

bool String::startsWith(const String& text) const
{
    return text.len <= len && matchesAt(0, text);
}

bool String::endsWith(const String& text) const
{
    return text.len <= len && matchesAt(len - text.len, text);
}

String String::trim(const String& set) const
{
    // Uses memchr over set.len bytes, so the set is taken byte for byte.
    auto inSet = [&set](char character) {
        return std::memchr(set.chars, character, static_cast<size_t>(set.len)) != nullptr;
    };
    int32_t start = 0;
    int32_t end = len - 1;
    // For " ab\n", start stops at 1 and end at 2, giving "ab". An all-blank "  " leaves start at 2
    // and end at 1, so substring returns "".
    while (start <= end && inSet(chars[start]))
        ++start;
    while (end >= start && inSet(chars[end]))
        --end;
    return substring(start, end + 1);
}

String String::toLowerCase() const
{
    String result(*this);
    // Only ASCII A-Z are changed; every other byte is kept.
    for (int32_t i = 0; i < result.len; ++i)
        if (result.chars[i] >= 'A' && result.chars[i] <= 'Z')
            result.chars[i] = static_cast<char>(result.chars[i] - 'A' + 'a');
    return result;
}

int32_t String::toInt() const
{
    // Saturate like a 32-bit long so every platform reads the same number.
    const long long value = std::strtoll(chars, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

String String::format(const char* format, va_list arguments)
{
    va_list sizing;
    // vsnprintf consumes the va_list, so the sizing pass gets its own copy and arguments stays
    // usable for the real pass.
    va_copy(sizing, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    String result;
    // A formatting error or an empty result both give the empty String.
    if (needed <= 0)
        return result;
    char* buffer = new char[static_cast<size_t>(needed) + 1];
    std::vsnprintf(buffer, static_cast<size_t>(needed) + 1, format, arguments);
    // A zero byte produced by %c ends the text, as everywhere else.
    result.adopt(buffer, textLength(buffer));
    return result;
}

Printf::Printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // format's result is assigned to the String part of this object.
    static_cast<String&>(*this) = String::format(format, arguments);
    va_end(arguments);
}

StringTokenizer::StringTokenizer(const String& text, const String& delimiters) : text(text), delimiters(delimiters) {}

// The token ends at the earliest of any delimiter found from position on. With text "a,,b" and
// ",", the calls give "a", "", "b". The last call finds no delimiter, so end stays -1, which makes
// substring take the rest and sets position to -1.
String StringTokenizer::nextToken(const String& delimiterSet)
{
    if (position < 0)
        return String();
    const int32_t start = position;
    int32_t end = -1;
    for (int32_t i = 0; i < delimiterSet.length(); ++i) {
        const char* found = std::strchr(text.c_str() + start, delimiterSet.c_str()[i]);
        if (found) {
            const int32_t at = static_cast<int32_t>(found - text.c_str());
            if (end < 0 || at < end)
                end = at;
        }
    }
    position = end < 0 ? -1 : end + 1;
    return text.substring(start, end);
}

} // namespace String
