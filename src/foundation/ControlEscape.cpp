/*
 * Copies text byte by byte: control bytes become four-character escapes, a tab (0x09) becoming
 * \x09, while bytes from 0x80 up pass unchanged.
 */
#include "ControlEscape.h"

#include <cstdio>

std::string escapeControls(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        const unsigned char byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += character;
            continue;
        }
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", byte);
        escaped += code;
    }
    return escaped;
}
