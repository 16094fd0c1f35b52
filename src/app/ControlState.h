// The state of the windows' controls as plain values, which a toolkit binding shows.
#pragma once

#include "Stringcls.h"

#include <cstdint>
#include <vector>

// Windows colour values: red in the low byte, green in the next, blue in the third.
namespace StatusColour {
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Yellow = 0xFFFF;
constexpr uint32_t Green = 0xFF00;
constexpr uint32_t Red = 0xFF;
} // namespace StatusColour

struct EditState {
    String::String text;
};

struct LabelState {
    String::String caption;
};

struct ButtonState {
    bool visible = true;
    bool enabled = true;
};

// A list to choose from only: its text is the selected item.
struct ComboBoxState {
    std::vector<String::String> items;
    int32_t itemIndex = -1; // -1: nothing selected
    // The selected item's text, or an empty text.
    String::String text() const;
};

// A list whose text may also be typed by hand.
struct EditableComboBoxState {
    std::vector<String::String> items;
    String::String text;
};

struct MemoState {
    std::vector<String::String> lines;
};

struct ProgressBarState {
    int32_t position = 0; // 0 to 100
};

struct ShapeState {
    uint32_t brushColor = StatusColour::White;
};

struct TimerState {
    uint32_t intervalMs;
    bool enabled = true;
    bool singleShot = false; // its handler disables it at the first tick
};
