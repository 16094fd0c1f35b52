// Where the service console and the Debug Console go on screens of every size.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets EXPECT_EQ print a ScreenRect as "left,top widthxheight" when a case fails, instead of raw
// bytes.
static std::ostream& operator<<(std::ostream& out, const ScreenRect& rect)
{
    return out << rect.left << "," << rect.top << " " << rect.width << "x" << rect.height;
}

namespace {

// The service console as designed, frame included.
const ScreenRect designedConsole{780, 255, 547, 217};

// Each case moves the designed console onto one area. For example, on 1280x1024 its right edge
// 780+547=1327 passes 1280, so left becomes 1280-547=733 while top 255 stays. On the screen at
// -1024 the right edge must end at 0, giving left -547. A window larger than the area is cut to
// the area's size.
TEST(WindowPlacementTest, WindowMovesTheLeastDistanceOntoTheArea)
{
    const struct {
        const char* screen;
        ScreenRect window;
        ScreenRect area;
        ScreenRect placed;
    } cases[] = {
        {"1920x1080: fits as designed", designedConsole, {0, 0, 1920, 1080}, designedConsole},
        {"1280x1024", designedConsole, {0, 0, 1280, 1024}, {733, 255, 547, 217}},
        {"1024x768", designedConsole, {0, 0, 1024, 768}, {477, 255, 547, 217}},
        {"800x600", designedConsole, {0, 0, 800, 600}, {253, 255, 547, 217}},
        {"640x480", designedConsole, {0, 0, 640, 480}, {93, 255, 547, 217}},
        {"1024x768, panel at the top", designedConsole, {0, 30, 1024, 738}, {477, 255, 547, 217}},
        {"1024x768, panel at the bottom", {100, 600, 547, 217}, {0, 0, 1024, 728}, {100, 511, 547, 217}},
        {"second screen on the right", designedConsole, {1024, 0, 1280, 1024}, {1024, 255, 547, 217}},
        {"screen left of the primary", designedConsole, {-1024, 0, 1024, 768}, {-547, 255, 547, 217}},
        {"window above and left of the area", {-40, -60, 300, 200}, {0, 0, 1024, 768}, {0, 0, 300, 200}},
        {"screen smaller than the window", designedConsole, {0, 0, 500, 200}, {0, 0, 500, 200}},
    };
    // Each result is checked against the exact rect and also checked to lie inside the area, so a
    // wrong expectation cannot let a rect that leaves the screen pass.
    for (const auto& entry : cases) {
        const ScreenRect placed = placeWhollyOn(entry.window, entry.area);
        EXPECT_EQ(placed, entry.placed) << entry.screen;
        EXPECT_GE(placed.left, entry.area.left) << entry.screen;
        EXPECT_GE(placed.top, entry.area.top) << entry.screen;
        EXPECT_LE(placed.right(), entry.area.right()) << entry.screen;
        EXPECT_LE(placed.bottom(), entry.area.bottom()) << entry.screen;
    }
}

// The main window centred, as it starts, unless a case says otherwise.
ScreenRect centredMainWindow(const ScreenRect& area)
{
    // Integer division rounds the margin down: on 1920x1080 the left is (1920-549)/2=685 and the
    // top (1080-270)/2=405; on 1024x768 they are 237 and 249.
    return {area.left + (area.width - 549) / 2, area.top + (area.height - 270) / 2, 549, 270};
}

// Edges are exclusive, so rects that only touch, as when one's right equals the other's left, do
// not overlap; the beside and clear-of cases expect exactly such touching rects.
bool overlap(const ScreenRect& a, const ScreenRect& b)
{
    return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

// On 1920x1080 the centred main window ends at x=1234, leaving 686 of the wanted 720 to its right,
// so the companion narrows to 686. On 1280x1024 the main window spans 365..914 and 377..647: the
// right leaves 366 pixels of width, below leaves 377 of the 430 height, and the expected rect
// takes below, aligned on the main window's left.
TEST(WindowPlacementTest, CompanionStandsBesideTheMainWindowWhereTheScreenAllows)
{
    const int32_t wantedWidth = 720;
    const int32_t wantedHeight = 430;
    const struct {
        const char* screen;
        ScreenRect area;
        ScreenRect mainWindow; // zero width: centred on the area
        ScreenRect placed;
    } cases[] = {
        {"2560x1440: right, whole", {0, 0, 2560, 1440}, {}, {1554, 585, 720, 430}},
        {"1920x1080: right, a little narrower", {0, 0, 1920, 1080}, {}, {1234, 405, 686, 430}},
        {"1280x1024: below, lower", {0, 0, 1280, 1024}, {}, {365, 647, 720, 377}},
        {"1024x768: below, lower", {0, 0, 1024, 768}, {}, {237, 519, 720, 249}},
        {"1024x768, main window at the top left", {0, 0, 1024, 768}, {0, 0, 549, 270}, {0, 270, 720, 430}},
        {"1280x1024, main window at the top left", {0, 0, 1280, 1024}, {0, 0, 549, 270}, {549, 0, 720, 430}},
        {"1280x1024, main window at the right edge", {0, 0, 1280, 1024}, {731, 100, 549, 270}, {560, 370, 720, 430}},
        {"1280x1024, main window at the bottom", {0, 0, 1280, 1024}, {300, 754, 549, 270}, {300, 324, 720, 430}},
        {"second screen", {1920, 0, 1024, 768}, {}, {2157, 519, 720, 249}},
    };
    for (const auto& entry : cases) {
        const ScreenRect mainWindow = entry.mainWindow.width ? entry.mainWindow : centredMainWindow(entry.area);
        const ScreenRect placed = placeBeside(wantedWidth, wantedHeight, mainWindow, entry.area, 240, 120);
        EXPECT_EQ(placed, entry.placed) << entry.screen;
        // Whatever side is chosen, the companion may touch the main window but never share a pixel
        // with it.
        EXPECT_FALSE(overlap(placed, mainWindow)) << entry.screen;
        // placeWhollyOn returning the rect unchanged serves as the test that it already lies
        // wholly on the area.
        EXPECT_EQ(placeWhollyOn(placed, entry.area), placed) << entry.screen << ": whole on the screen";
    }
}

// On 640x480 the gaps beside the centred main window are 45 and 46 pixels wide and 105 high above
// and below, all under 240 and 120, so the companion is expected over the main window, cut to the
// screen's width.
TEST(WindowPlacementTest, CompanionCoversTheMainWindowOnlyWhereNoSideIsUseful)
{
    const struct {
        const char* screen;
        ScreenRect area;
        ScreenRect placed;
    } cases[] = {
        {"640x480", {0, 0, 640, 480}, {0, 50, 640, 430}},
        {"600x400", {0, 0, 600, 400}, {0, 0, 600, 400}},
    };
    for (const auto& entry : cases) {
        const ScreenRect mainWindow = centredMainWindow(entry.area);
        EXPECT_EQ(placeBeside(720, 430, mainWindow, entry.area, 240, 120), entry.placed) << entry.screen;
    }
}

// In the case of another origin, moving up would need top -50 and moving left would need left 900,
// both off the area that starts at x 1024, y 0; moving down 350 to top 450 is the shortest move
// that stays on it.
TEST(WindowPlacementTest, ServiceConsoleMovesTheLeastThatCoversNeitherWindow)
{
    const struct {
        const char* name;
        ScreenRect wanted;
        std::vector<ScreenRect> windows;
        ScreenRect area;
        ScreenRect placed;
    } cases[] = {
        {"nothing in the way stays", {100, 100, 300, 200}, {}, {0, 0, 1024, 738}, {100, 100, 300, 200}},
        {"clear of the main window stays",
         {20, 20, 300, 200},
         {{312, 234, 400, 300}},
         {0, 0, 1024, 738},
         {20, 20, 300, 200}},
        // Up to the main window's top edge is 66 pixels, left of it 88.
        {"over the main window moves up",
         {100, 100, 300, 200},
         {{312, 234, 400, 300}},
         {0, 0, 1024, 738},
         {100, 34, 300, 200}},
        // Above the main window: 270; below it and left of the Debug Console: 250.
        {"between the main window and the Debug Console",
         {600, 350, 520, 220},
         {{686, 300, 547, 300}, {1233, 300, 600, 400}},
         {0, 0, 1920, 1050},
         {600, 600, 520, 220}},
        // No place is clear: as little as possible covered, the nearest such place.
        {"a screen too small covers the least",
         {100, 100, 300, 200},
         {{0, 0, 800, 500}},
         {0, 0, 800, 600},
         {100, 400, 300, 200}},
        {"a screen of another origin",
         {1100, 100, 300, 200},
         {{1200, 150, 400, 300}},
         {1024, 0, 1280, 1024},
         {1100, 450, 300, 200}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(placeClearOf(entry.wanted, entry.windows, entry.area), entry.placed) << entry.name;
}

} // namespace
