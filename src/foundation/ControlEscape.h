// Names and texts from outside (a library's port names, a camera's answers) may
// hold control characters that would move a terminal's cursor or split a line.
#pragma once

#include <string>

// The text with each control character (below 0x20, and 0x7F) written as "\xNN".
std::string escapeControls(const std::string& text);
