// The Win32 windows as built: every control read back from the live windows.
#include "Win32WindowFixture.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// One expected control, checked field by field by expectControls against the live child window. A
// row passes only if every field matches, so the table pins class, place, caption, style kind, tab
// stop, visibility, enabled state and font together.
struct ControlRow {
    const char* name;
    const char* windowClass;
    // For autoSize rows only left and top must match exactly, and the width here is a minimum.
    // Height is not checked for those rows.
    RECT rect; // left, top, right, bottom in the client area
    const char* caption;
    // The style bits are masked with typeMask and must then equal typeBits. For Label1, staticType
    // keeps the static-type bits and SS_NOPREFIX, and SS_CENTER | SS_NOPREFIX demands a centred
    // static with prefix handling off.
    DWORD typeMask; // the style bits that make the kind of control
    DWORD typeBits;
    bool tabStop;
    bool visible;
    bool enabled;
    bool autoSize; // keeps its place, may grow to its caption
};

// Turns left, top, width and height into RECT corners, so rectOf(16, 222, 409, 17) gives {16, 222,
// 425, 239}.
RECT rectOf(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height};
}

// GetWindowRect yields screen coordinates. MapWindowPoints from the desktop (nullptr) converts
// both corners, the two POINTs inside the RECT, into the parent's client coordinates, the same
// frame the tables use.
RECT placeInParent(HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Class names longer than the 63 characters the buffer holds come back cut off.
std::string classOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Formats as "left,top WxH", so rectOf(16, 222, 409, 17) prints "16,222 409x17". Comparing these
// strings makes a failure show both places readably.
std::string describe(const RECT& rect)
{
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " " + std::to_string(rect.right - rect.left) +
           "x" + std::to_string(rect.bottom - rect.top);
}

LOGFONTA fontOf(HWND window)
{
    // Zero-initialised, so if the font cannot be read the height and face checks fail on empty
    // fields rather than on garbage.
    LOGFONTA font = {};
    GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

// The controls with WS_TABSTOP in their z-order, which is the order Tab follows.
std::vector<std::string> tabChain(HWND window, const std::function<std::string(HWND)>& nameOf)
{
    std::vector<std::string> chain;
    // Walks every child from the top of the z-order down, including hidden and disabled ones. It
    // therefore lists the WS_TABSTOP flags as set, not the stops Tab actually reaches.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowLongA(child, GWL_STYLE) & WS_TABSTOP)
            chain.push_back(nameOf(child));
    return chain;
}

using ControlByName = std::function<HWND(const char*)>;

void expectControls(const ControlByName& controlOf, const FormLayout& form, HWND window,
                    const std::vector<ControlRow>& table)
{
    // The row count must equal the form layout's count, so a control added to the form without a
    // table row stops the check before the loop.
    ASSERT_EQ(table.size(), form.controlCount) << "a control of the table is not checked";
    for (const ControlRow& row : table) {
        SCOPED_TRACE(row.name);
        const HWND control = controlOf(row.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetParent(control), window);
        // Class names compare case-insensitively, so "Static" matches however the class was
        // registered.
        EXPECT_EQ(lstrcmpiA(classOf(control).c_str(), row.windowClass), 0) << classOf(control);
        const RECT place = placeInParent(control);
        // Auto-sized labels keep their corner but may grow to fit their caption, so only a minimum
        // width is required.
        if (row.autoSize) {
            EXPECT_EQ(place.left, row.rect.left);
            EXPECT_EQ(place.top, row.rect.top);
            EXPECT_GE(place.right - place.left, row.rect.right - row.rect.left) << describe(place);
        } else {
            EXPECT_EQ(describe(place), describe(row.rect));
        }
        EXPECT_EQ(windowText(control).c_str(), std::string(row.caption));
        const DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
        // The hex style is printed on failure. For the Edit rows the mask covers ES_MULTILINE |
        // ES_AUTOHSCROLL and the expected bits are ES_AUTOHSCROLL alone: single-line with
        // horizontal scrolling.
        EXPECT_EQ(style & row.typeMask, row.typeBits) << std::hex << style;
        EXPECT_EQ((style & WS_TABSTOP) != 0, row.tabStop);
        EXPECT_EQ((style & WS_VISIBLE) != 0, row.visible);
        // "Enabled" is the absence of WS_DISABLED.
        EXPECT_EQ((style & WS_DISABLED) == 0, row.enabled);
        const LOGFONTA font = fontOf(control);
        // Every control must carry the form's font. A negative lfHeight means a character height
        // of 11 pixels rather than a cell height.
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    }
}

TEST_F(Win32WindowTest, MainWindowControlsMatchTheTable)
{
    openWindow();
    // Includes SS_NOPREFIX in the mask, so each static row also pins whether '&' is shown
    // literally.
    const DWORD staticType = SS_TYPEMASK | SS_NOPREFIX;
    // Button3 (Console) is the only disabled row and ButtonDefpixMap the only hidden one. Both
    // still have tab stops, which the tab-order test relies on.
    const std::vector<ControlRow> table = {
        {"Label1", "Static", rectOf(16, 222, 409, 17), "", staticType, SS_CENTER | SS_NOPREFIX, false, true, true,
         false},
        {"ProgressBar1", PROGRESS_CLASSA, rectOf(16, 184, 345, 17), "", PBS_SMOOTH, PBS_SMOOTH, false, true, true,
         false},
        {"Edit1", "Edit", rectOf(16, 80, 481, 21), "", ES_MULTILINE | ES_AUTOHSCROLL, ES_AUTOHSCROLL, true, true, true,
         false},
        {"Button1", "Button", rectOf(504, 80, 25, 25), "...", BS_TYPEMASK, BS_PUSHBUTTON, true, true, true, false},
        {"Button2", "Button", rectOf(456, 184, 75, 65), "Update", BS_TYPEMASK, BS_PUSHBUTTON, true, true, true, false},
        {"ComboBox1", "ComboBox", rectOf(16, 128, 305, 21), "", CBS_DROPDOWNLIST, CBS_DROPDOWNLIST, true, true, true,
         false},
        {"Label2", "Static", rectOf(16, 64, 55, 13), "Firmwarefile", staticType, SS_LEFTNOWORDWRAP | SS_NOPREFIX, false,
         true, true, true},
        {"Label3", "Static", rectOf(16, 168, 41, 13), "Progress", staticType, SS_LEFTNOWORDWRAP | SS_NOPREFIX, false,
         true, true, true},
        {"Label4", "Static", rectOf(368, 184, 32, 13), "", staticType, SS_LEFTNOWORDWRAP | SS_NOPREFIX, false, true,
         true, true},
        {"Edit2", "Edit", rectOf(16, 24, 433, 21), "", ES_MULTILINE | ES_AUTOHSCROLL, ES_AUTOHSCROLL, true, true, true,
         false},
        {"Label5", "Static", rectOf(16, 8, 36, 13), "Camera", staticType, SS_LEFTNOWORDWRAP | SS_NOPREFIX, false, true,
         true, true},
        {"ButtonCheck", "Button", rectOf(456, 24, 75, 25), "Check", BS_TYPEMASK, BS_PUSHBUTTON, true, true, true,
         false},
        {"Label6", "Static", rectOf(16, 112, 19, 13), "Port", staticType, SS_LEFTNOWORDWRAP | SS_NOPREFIX, false, true,
         true, true},
        {"Shape1", "Static", rectOf(16, 208, 409, 41), "", SS_TYPEMASK, SS_OWNERDRAW, false, true, true, false},
        {"Button3", "Button", rectOf(456, 144, 75, 25), "Console", BS_TYPEMASK, BS_PUSHBUTTON, true, true, false,
         false},
        {"ButtonDefpixMap", "Button", rectOf(456, 112, 75, 25), "Defpix Map", BS_TYPEMASK, BS_PUSHBUTTON, true, false,
         true, false},
    };
    // Controls are looked up by name in the main window; its handle is the parent every row must
    // have.
    expectControls([this](const char* name) { return window->control(name); }, mainFormLayout, window->handle(), table);
}

// The name of a control of a form, from its command identifier.
std::string nameIn(const FormLayout& form, HWND control)
{
    // Control IDs are expected to run from firstControlId in layout order, so the ID minus
    // firstControlId indexes form.controls. IDs outside that range, including a negative
    // difference, name the control "?".
    const int index = GetDlgCtrlID(control) - firstControlId;
    return index >= 0 && static_cast<size_t>(index) < form.controlCount ? form.controls[index].name : "?";
}

TEST_F(Win32WindowTest, MainWindowFrameFontTabOrderAndStatusShape)
{
    openWindow();
    const HWND form = window->handle();
    EXPECT_EQ(classOf(form), "TForm1");
    EXPECT_STREQ(windowText(form).c_str(), "Lorvex Quelt Firmware Upgrade 1.1.0");
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(describe(client), "0,0 549x270");
    const DWORD style = static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE));
    // A caption and a system menu must be present.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
    // With no thick frame and no maximise or minimise box, the frame cannot be resized.
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0u) << "the frame is fixed";
    EXPECT_EQ(style & WS_VISIBLE, 0u) << "made hidden";
    // No owner: the main form is top-level.
    EXPECT_EQ(GetWindow(form, GW_OWNER), nullptr);
    const LOGFONTA font = fontOf(form);
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");

    // Centred on the work area of its screen.
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(form, MONITOR_DEFAULTTOPRIMARY), &monitor));
    RECT frame;
    GetWindowRect(form, &frame);
    // Sums of opposite edges are twice the centres, so a tolerance of 1 allows half a pixel of
    // rounding. A 555-wide frame on a 0–1920 work area sits at 682..1237, sum 1919 against 1920.
    EXPECT_NEAR(frame.left + frame.right, monitor.rcWork.left + monitor.rcWork.right, 1);
    EXPECT_NEAR(frame.top + frame.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 1);

    const auto name = [](HWND control) { return nameIn(mainFormLayout, control); };
    // The flagged tab stops still include the disabled Console and the hidden Defpix Map buttons.
    EXPECT_EQ(tabChain(form, name), (std::vector<std::string>{"Edit1", "Button1", "Button2", "ComboBox1", "Edit2",
                                                              "ButtonCheck", "Button3", "ButtonDefpixMap"}));
    // Tab skips what cannot take the focus: the disabled "Console" and the hidden "Defpix Map".
    std::vector<std::string> stops;
    HWND stop = GetNextDlgTabItem(form, nullptr, FALSE);
    // Starts at the first stop and follows GetNextDlgTabItem until it wraps back to the first stop
    // or returns nullptr. The 16-step cap ends the loop if the cycle never returns to its start.
    for (size_t step = 0; stop && step < 16 && (stops.empty() || name(stop) != stops.front()); ++step) {
        stops.push_back(name(stop));
        stop = GetNextDlgTabItem(form, stop, FALSE);
    }
    EXPECT_EQ(stops, (std::vector<std::string>{"Edit1", "Button1", "Button2", "ComboBox1", "Edit2", "ButtonCheck"}));

    // The status text lies on the status colour, which starts white.
    std::vector<std::string> zOrder;
    for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        zOrder.push_back(name(child));
    // Label1 must lie above the owner-drawn Shape1 in the z-order, so the text is drawn over the
    // coloured shape. If either is missing, find returns end and the comparison fails.
    EXPECT_LT(std::find(zOrder.begin(), zOrder.end(), "Label1"), std::find(zOrder.begin(), zOrder.end(), "Shape1"));
    EXPECT_EQ(window->statusColour(), RGB(255, 255, 255));
    // With wParam FALSE, PBM_GETRANGE returns the upper limit, here 100.
    EXPECT_EQ(SendMessageA(control("ProgressBar1"), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageA(control("ProgressBar1"), PBM_GETPOS, 0, 0), 0);
}

TEST_F(Win32WindowTest, ConsoleWindowControlsFrameAndTabOrderMatchTheTable)
{
    // Stops the test if the console could not be opened, since every later line uses console.
    ASSERT_NO_FATAL_FAILURE(openConsoleWindow());
    const HWND form = console->handle();
    EXPECT_EQ(classOf(form), "TFormConsole");
    EXPECT_STREQ(windowText(form).c_str(), "FormConsole");
    EXPECT_EQ(GetWindow(form, GW_OWNER), window->handle());
    RECT frame;
    GetWindowRect(form, &frame);
    // Measured with GetWindowRect, so the size includes the frame and the position is in screen
    // coordinates.
    EXPECT_EQ(describe(frame), "780,255 547x217") << "the whole window, frame included";
    const DWORD style = static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE));
    const DWORD sizeableFrame = WS_THICKFRAME | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(style & sizeableFrame, sizeableFrame) << "an ordinary sizeable frame";

    // The combo box's mask CBS_DROPDOWNLIST covers both drop-down bits, and the expected
    // CBS_DROPDOWN requires the editable drop-down, not the list-only kind. Its caption "rVB030"
    // is the text in its edit field.
    const std::vector<ControlRow> table = {
        {"ComboBox1", "ComboBox", rectOf(32, 16, 369, 21), "rVB030", CBS_DROPDOWNLIST, CBS_DROPDOWN, true, true, true,
         false},
        {"Button1", "Button", rectOf(424, 16, 75, 25), "Send", BS_TYPEMASK, BS_PUSHBUTTON, true, true, true, false},
        {"Button3", "Button", rectOf(424, 72, 75, 25), "Reset (vc8f3)", BS_TYPEMASK, BS_PUSHBUTTON, true, true, true,
         false},
        {"Button2", "Button", rectOf(424, 112, 75, 25), "Button2", BS_TYPEMASK, BS_PUSHBUTTON, true, true, true, false},
        {"Memo1", "Edit", rectOf(32, 48, 369, 121), "", ES_MULTILINE | ES_WANTRETURN | ES_READONLY,
         ES_MULTILINE | ES_WANTRETURN | ES_READONLY, true, true, true, false},
        {"Button4", "Button", rectOf(424, 144, 75, 25), "MasterCode", BS_TYPEMASK, BS_PUSHBUTTON, true, true, true,
         false},
    };
    expectControls([this](const char* name) { return console->control(name); }, consoleFormLayout, form, table);
    const HWND list = console->control("ComboBox1");
    // The combo holds one entry, and it is selected.
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(tabChain(form, [](HWND control) { return nameIn(consoleFormLayout, control); }),
              (std::vector<std::string>{"ComboBox1", "Button1", "Button3", "Button2", "Memo1", "Button4"}));
}

} // namespace

namespace {

// A length of the 96-dpi table at another DPI, rounded to the nearest pixel.
int atDpi(int designed, UINT dpi)
{
    // Rounds half up by adding 48 before the integer division. Example: width 549 at 144 dpi gives
    // (79056 + 48) / 96 = 824, where 549 × 1.5 = 823.5.
    return (designed * static_cast<int>(dpi) + 48) / 96;
}

TEST_F(Win32WindowTest, AtAnotherDpiTheFrameControlsAndFontAreScaledAndNoCaptionIsCut)
{
    openWindow();
    const struct {
        UINT dpi;
        // Expected lfHeight at each DPI: −11 scaled and rounded, giving −16.5 → −17 and −22. The
        // last entry returns to 96 dpi, so the table's own sizes are checked after scaling back.
        LONG fontHeight;
    } settings[] = {{144, -17}, {192, -22}, {96, -11}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.dpi);
        RECT frame;
        GetWindowRect(window->handle(), &frame);
        // Sent directly, so the handler runs before SendMessageA returns. The current frame is
        // passed as the suggested rectangle, and both DPI axes carry the same value.
        SendMessageA(window->handle(), WM_DPICHANGED, MAKEWPARAM(setting.dpi, setting.dpi),
                     reinterpret_cast<LPARAM>(&frame));
        RECT client;
        GetClientRect(window->handle(), &client);
        EXPECT_EQ(client.right, atDpi(mainFormLayout.width, setting.dpi));
        EXPECT_EQ(client.bottom, atDpi(mainFormLayout.height, setting.dpi));
        for (const ControlLayout& layout : mainFormLayout) {
            SCOPED_TRACE(layout.name);
            const HWND control = window->control(layout.name);
            const RECT place = placeInParent(control);
            EXPECT_EQ(place.left, atDpi(layout.left, setting.dpi));
            EXPECT_EQ(place.top, atDpi(layout.top, setting.dpi));
            // Width is only a minimum for every control, because auto-sized ones may grow. Height
            // is exact unless the control auto-sizes.
            EXPECT_GE(place.right - place.left, atDpi(layout.width, setting.dpi));
            if (layout.autoSize) {
                EXPECT_GE(place.bottom - place.top, atDpi(layout.height, setting.dpi));
            } else {
                EXPECT_EQ(place.bottom - place.top, atDpi(layout.height, setting.dpi));
            }
            EXPECT_EQ(fontOf(control).lfHeight, setting.fontHeight);
            const std::string caption = windowText(control).c_str();
            // Empty captions have nothing to cut. Edits are skipped because their text scrolls
            // instead of being clipped.
            if (caption.empty() || classOf(control) == "Edit")
                continue;
            // The caption in the control's own font fits inside it.
            SIZE extent = {};
            const HDC dc = GetDC(control);
            // The control's own font is selected into its DC so the measurement matches what it
            // draws. The previous object is restored before the DC is released.
            const HGDIOBJ previous =
                SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
            GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
            SelectObject(dc, previous);
            ReleaseDC(control, dc);
            RECT inside;
            GetClientRect(control, &inside);
            // The caption's extent must fit the control's client area in both directions.
            EXPECT_LE(extent.cx, inside.right) << caption;
            EXPECT_LE(extent.cy, inside.bottom) << caption;
        }
    }
}

} // namespace
