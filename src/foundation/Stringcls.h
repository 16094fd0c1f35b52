// The program's own text type: single-byte characters, deep copies, exact comparison.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace String {

class String {
public:
    String();
    String(const char* text);
    String(const String& other);
    explicit String(int32_t number);
    ~String();

    String& operator=(const String& other);
    String& operator=(const char* text);

    int32_t length() const { return len; }
    const char* c_str() const { return chars; }

    bool operator==(const String& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }

    String operator+(const String& other) const;
    String operator+(const char* text) const;
    String operator+(char character) const;
    String operator+(int32_t number) const;

    String substring(int32_t from, int32_t to) const;
    String substring(int32_t from) const { return substring(from, -1); }
    int32_t indexOf(const String& text) const;
    int32_t lastIndexOf(const String& text) const;
    bool startsWith(const String& text) const;
    bool endsWith(const String& text) const;
    String trim() const { return trim(" \r\n\t"); }
    String trim(const String& set) const;
    String toLowerCase() const;
    int32_t toInt() const;

    // printf formatting into a String sized to fit.
    static String format(const char* format, va_list arguments);

protected:
    // Takes over a buffer of length + 1 bytes that ends with a zero.
    void adopt(char* buffer, int32_t length);

private:
    void assign(const char* text, int32_t length);
    void swap(String& other) noexcept;
    bool matchesAt(int32_t position, const String& text) const;

    int32_t bufferSize = 1;
    int32_t len = 0;
    char* chars = nullptr;
};

String operator+(const char* text, const String& string);

// A String made by printf formatting; the text is sized first, so it is never cut.
class Printf : public String {
public:
    Printf(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
};

class StringTokenizer {
public:
    StringTokenizer(const String& text, const String& delimiters);
    bool hasMoreTokens() const { return position >= 0; }
    String nextToken(const String& delimiters);
    String nextToken() { return nextToken(delimiters); }

private:
    String text;
    String delimiters;
    int32_t position = 0;
};

} // namespace String
