// Where our windows go on the screen, as plain geometry that any window toolkit can use.
#pragma once

#include <cstdint>
#include <vector>

// A window's outer rectangle, frame included, or a screen's available area.
struct ScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;

    int32_t right() const { return left + width; }
    int32_t bottom() const { return top + height; }
    bool operator==(const ScreenRect& other) const
    {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
};

// The least move that brings the window whole onto the area; a window larger than
// the area is cut to it, so that its title bar and its controls stay reachable.
ScreenRect placeWhollyOn(const ScreenRect& window, const ScreenRect& area);

// A companion window of the wanted size next to the main window without covering it:
// right of it, below, left or above, in that order of preference. Where no side holds
// the wanted size, the side that holds the most of it, if that is at least the
// smallest useful size; otherwise below the main window, as far as the area allows.
ScreenRect placeBeside(int32_t wantedWidth, int32_t wantedHeight, const ScreenRect& mainWindow, const ScreenRect& area,
                       int32_t smallestWidth, int32_t smallestHeight);

// A dialog of the wanted rectangle moved the least that makes it cover none of the
// windows given while whole on the area: beside or above or below them. Where the area
// has no such place, the place that covers the least of them.
ScreenRect placeClearOf(const ScreenRect& wanted, const std::vector<ScreenRect>& windows, const ScreenRect& area);
