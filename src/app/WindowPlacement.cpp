/*
 * Window placement as plain rectangle arithmetic. placeWhollyOn clamps one rectangle into an area,
 * and the other two functions build candidates and pass each through it. placeBeside tries the
 * free strip on each side of the main window. placeClearOf tries spots against each window's edges
 * and scores them by covered area, then by distance moved.
 */
#include "WindowPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace {

int32_t slideInto(int32_t start, int32_t length, int32_t areaStart, int32_t areaLength)
{
    // Clamps start into areaStart..areaStart + areaLength - length: start 900 with length 200 on
    // 0..1000 gives 800, and start -50 gives 0. When length exceeds areaLength, areaStart wins.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

// The free strip of the area on one side of the main window.
struct Side {
    // Width or height is zero or less when the main window reaches that edge of the area; such
    // sides are skipped.
    ScreenRect strip;
    int32_t left; // where the companion would stand if it fitted, before sliding into the strip
    int32_t top;
    bool alignRight; // the companion's right edge, not its left, stands at left
    bool alignBottom;
};

// How much of the windows the rectangle covers, in square pixels.
int64_t coveredArea(const ScreenRect& rect, const std::vector<ScreenRect>& windows)
{
    // Each window is measured on its own, so a part where two windows overlap counts twice.
    int64_t covered = 0;
    for (const ScreenRect& window : windows) {
        const int32_t width = std::min(rect.right(), window.right()) - std::max(rect.left, window.left);
        const int32_t height = std::min(rect.bottom(), window.bottom()) - std::max(rect.top, window.top);
        if (width > 0 && height > 0)
            covered += int64_t(width) * height;
    }
    return covered;
}

} // namespace

ScreenRect placeWhollyOn(const ScreenRect& window, const ScreenRect& area)
{
    ScreenRect placed;
    // An 800x600 window at 500,100 on a 1024x768 area at 0,0 keeps its size and moves to 224,100,
    // since 500 + 800 passes 1024.
    placed.width = std::min(window.width, area.width);
    placed.height = std::min(window.height, area.height);
    placed.left = slideInto(window.left, placed.width, area.left, area.width);
    placed.top = slideInto(window.top, placed.height, area.top, area.height);
    return placed;
}

ScreenRect placeBeside(int32_t wantedWidth, int32_t wantedHeight, const ScreenRect& mainWindow, const ScreenRect& area,
                       int32_t smallestWidth, int32_t smallestHeight)
{
    // The main window's edges are clamped into the area, so a main window partly off the area
    // still gives strips inside it, or none.
    const int32_t rightOfMain = std::max(mainWindow.right(), area.left);
    const int32_t belowMain = std::max(mainWindow.bottom(), area.top);
    const int32_t leftOfMain = std::min(mainWindow.left, area.right());
    const int32_t aboveMain = std::min(mainWindow.top, area.bottom());
    const Side sides[] = {
        {{rightOfMain, area.top, area.right() - rightOfMain, area.height}, rightOfMain, mainWindow.top, false, false},
        {{area.left, belowMain, area.width, area.bottom() - belowMain}, mainWindow.left, belowMain, false, false},
        {{area.left, area.top, leftOfMain - area.left, area.height}, leftOfMain, mainWindow.top, true, false},
        {{area.left, area.top, area.width, aboveMain - area.top}, mainWindow.left, aboveMain, false, true},
    };
    ScreenRect best;
    bool found = false;
    for (const Side& side : sides) {
        if (side.strip.width <= 0 || side.strip.height <= 0)
            continue;
        const int32_t width = std::min(wantedWidth, side.strip.width);
        const int32_t height = std::min(wantedHeight, side.strip.height);
        const ScreenRect wished{side.alignRight ? side.left - width : side.left,
                                side.alignBottom ? side.top - height : side.top, width, height};
        const ScreenRect placed = placeWhollyOn(wished, side.strip);
        // The first side that holds the whole size wins, so the order of the sides is the order of
        // preference.
        if (width == wantedWidth && height == wantedHeight)
            return placed;
        const bool useful = width >= smallestWidth && height >= smallestHeight;
        // Only a strictly larger area replaces the best, so on equal areas the earlier side stays.
        if (useful && (!found || int64_t(width) * height > int64_t(best.width) * best.height)) {
            best = placed;
            found = true;
        }
    }
    if (found)
        return best;
    return placeWhollyOn({mainWindow.left, mainWindow.bottom(), wantedWidth, wantedHeight}, area);
}

ScreenRect placeClearOf(const ScreenRect& wanted, const std::vector<ScreenRect>& windows, const ScreenRect& area)
{
    // The edges the dialog may stand against: its own place, or beside each window.
    std::vector<int32_t> lefts{wanted.left};
    std::vector<int32_t> tops{wanted.top};
    // With n windows there are 1 + 2n lefts and 1 + 2n tops, and every pair is tried. Each
    // candidate is clamped onto the area, so it may still cover a window.
    for (const ScreenRect& window : windows) {
        lefts.push_back(window.right());
        lefts.push_back(window.left - wanted.width);
        tops.push_back(window.bottom());
        tops.push_back(window.top - wanted.height);
    }
    // The start is the wanted place, clamped. A candidate replaces the best only if it covers
    // strictly less, or covers as much and moves strictly less; the move is the horizontal plus
    // the vertical distance.
    ScreenRect best = placeWhollyOn(wanted, area);
    int64_t bestCovered = coveredArea(best, windows);
    int64_t bestMove = int64_t(std::abs(best.left - wanted.left)) + std::abs(best.top - wanted.top);
    for (const int32_t left : lefts)
        for (const int32_t top : tops) {
            const ScreenRect candidate = placeWhollyOn({left, top, wanted.width, wanted.height}, area);
            const int64_t covered = coveredArea(candidate, windows);
            const int64_t move = int64_t(std::abs(candidate.left - wanted.left)) + std::abs(candidate.top - wanted.top);
            if (covered < bestCovered || (covered == bestCovered && move < bestMove)) {
                best = candidate;
                bestCovered = covered;
                bestMove = move;
            }
        }
    return best;
}
