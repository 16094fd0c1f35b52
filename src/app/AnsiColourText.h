// Splits what the platform writes to standard output into runs of text with the
// colours its escape sequences (SGR 30-37, 90-97, 40-47, 100-107) put in force.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Console colour numbers: 0 to 7 black, red, green, yellow, blue, magenta, cyan,
// white; 8 to 15 their bright forms; -1 the window's default.
struct AnsiColourRun {
    std::string text;
    int8_t foreground = -1;
    int8_t background = -1;
};

class AnsiColourText {
public:
    // Takes the next bytes; a sequence may be split between calls. Keeps line
    // feeds and tabs, drops every other control byte and any other sequence.
    std::vector<AnsiColourRun> decode(const char* data, size_t size);

private:
    enum class State { Text, Escape, Sequence };

    void applySequence();
    void applyParameter(int parameter);

    State state = State::Text;
    std::string sequence;
    int8_t foreground = -1;
    int8_t background = -1;
};
