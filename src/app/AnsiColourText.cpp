/*
 * Turns output bytes into coloured runs with a three-state machine whose state, partial sequence
 * and current colours live in the object, so an escape sequence cut between two decode calls
 * resumes in the next one. Plain bytes go to the current run, or start a new run when the colours
 * changed. A sequence ending in 'm' is split into numbers by applySequence, and applyParameter
 * maps each number onto the foreground or background.
 */
#include "AnsiColourText.h"

#include <algorithm>

namespace {
// Longer parameter lists are garbage, not colours: they are dropped unread.
constexpr size_t longestSequence = 32;
constexpr char escape = '\033';
// Stands for every number too large to name a colour.
constexpr int unknownParameter = 1000;
} // namespace

std::vector<AnsiColourRun> AnsiColourText::decode(const char* data, size_t size)
{
    std::vector<AnsiColourRun> runs;
    // A run is started only when a colour differs from the last run's, so "\033[31mab\033[0mc"
    // gives "ab" in 1 (red), then "c" in -1.
    auto append = [&](char character) {
        if (runs.empty() || runs.back().foreground != foreground || runs.back().background != background)
            runs.push_back({std::string(), foreground, background});
        runs.back().text += character;
    };
    for (size_t i = 0; i < size; ++i) {
        const char character = data[i];
        switch (state) {
        case State::Text:
            if (character == escape)
                state = State::Escape;
            else if (character == '\n' || character == '\t' || static_cast<unsigned char>(character) >= 0x20)
                append(character);
            break;
        case State::Escape:
            // A doubled escape waits for the next byte; any byte other than '[' ends the pair and
            // is itself dropped.
            if (character != escape)
                state = character == '[' ? State::Sequence : State::Text;
            sequence.clear();
            break;
        case State::Sequence:
            // A final byte from 0x40 to 0x7E ends the sequence; only 'm' changes colours.
            if (character >= 0x40 && character <= 0x7E) {
                if (character == 'm')
                    applySequence();
                state = State::Text;
            } else if (sequence.size() < longestSequence) {
                sequence += character;
            } else {
                state = State::Text;
            }
            break;
        }
    }
    return runs;
}

void AnsiColourText::applySequence()
{
    // An empty number counts as 0, so "\033[m" and "\033[;31m" both reset first. Any other
    // character, such as ':', stops here, and the numbers before it stay applied.
    int parameter = 0;
    for (char character : sequence) {
        if (character == ';') {
            applyParameter(parameter);
            parameter = 0;
        } else if (character >= '0' && character <= '9') {
            // The clamp keeps long digit strings from overflowing; 1000 matches no colour.
            parameter = std::min(parameter * 10 + (character - '0'), unknownParameter);
        } else {
            return;
        }
    }
    applyParameter(parameter);
}

void AnsiColourText::applyParameter(int parameter)
{
    // For example, 31 gives foreground 1, 91 gives 9, 44 gives background 4 and 104 gives 12.
    // Numbers such as 1 change nothing.
    if (parameter == 0) {
        foreground = -1;
        background = -1;
    } else if (parameter >= 30 && parameter <= 37) {
        foreground = static_cast<int8_t>(parameter - 30);
    } else if (parameter >= 90 && parameter <= 97) {
        foreground = static_cast<int8_t>(parameter - 90 + 8);
    } else if (parameter == 39) {
        foreground = -1;
    } else if (parameter >= 40 && parameter <= 47) {
        background = static_cast<int8_t>(parameter - 40);
    } else if (parameter >= 100 && parameter <= 107) {
        background = static_cast<int8_t>(parameter - 100 + 8);
    } else if (parameter == 49) {
        background = -1;
    }
}
