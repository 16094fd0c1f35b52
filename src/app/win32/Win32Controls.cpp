/*
 * Builds Win32 windows from a form table, in which each ControlLayout gives a control's kind,
 * place, caption and tab order. Win32Form registers one window class per form and creates the
 * frame with itself as the creation parameter. It then makes every control with the id
 * firstControlId plus its table index, and lays them out again at the monitor's DPI.
 * windowProcedure finds the Win32Form through GWLP_USERDATA, and handle gives the window
 * dialog-like focus, default-button and DPI behaviour. Commands from table controls go to the
 * command callback and other messages to the handler callback, both only once construction has
 * finished. The free helpers read and write control text, refill combo boxes only when their items
 * differ, place windows on their monitor, turn notifications into ControlInput, and pump messages
 * with dialog navigation until a condition holds.
 */
#include "Win32Controls.h"

#include "WindowPlacement.h"

#include <commctrl.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

// The window class and the kind-specific styles a control is created with; createControls adds
// WS_CHILD, WS_VISIBLE and WS_CLIPSIBLINGS to the style.
struct ControlClass {
    const char* className;
    DWORD style;
    DWORD extendedStyle;
};

// How each kind of the table is made of Windows' own controls.
ControlClass controlClass(const ControlLayout& control)
{
    switch (control.kind) {
    case ControlKind::Label:
        // SS_NOPREFIX shows an ampersand as it is; a centred label centres its text, any other
        // label keeps it on one unwrapped line.
        return {"STATIC", static_cast<DWORD>(SS_NOPREFIX | (control.centred ? SS_CENTER : SS_LEFTNOWORDWRAP)), 0};
    case ControlKind::Edit:
        return {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::Button:
        // BS_NOTIFY: the focused button becomes the default one, so that Enter presses it.
        return {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 0};
    case ControlKind::DropDownList:
        return {"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
    case ControlKind::EditableDropDown:
        return {"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0};
    case ControlKind::ProgressBar:
        return {PROGRESS_CLASSA, PBS_SMOOTH, 0};
    case ControlKind::Shape:
        // An owner-drawn static draws nothing itself, so its look comes from the WM_DRAWITEM its
        // parent receives.
        return {"STATIC", SS_OWNERDRAW, 0};
    case ControlKind::Memo:
        return {"EDIT", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_READONLY,
                WS_EX_CLIENTEDGE};
    }
    // A kind outside the cases above becomes a plain static without extra style.
    return {"STATIC", 0, 0};
}

bool isComboBox(const ControlLayout& control)
{
    return control.kind == ControlKind::DropDownList || control.kind == ControlKind::EditableDropDown;
}

int32_t windowHeight(HWND window)
{
    // Zeroed, so a failing GetWindowRect gives a height of 0 rather than garbage.
    RECT box = {};
    GetWindowRect(window, &box);
    return box.bottom - box.top;
}

// The DPI of the monitor a window is on; where Windows cannot tell per monitor (before
// Windows 10), that of the system.
UINT dpiOf(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up at run time, so the program still loads where user32 has no GetDpiForWindow.
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
    if (dpi == 0) {
        const HDC screen = GetDC(nullptr);
        // The system DPI serves where the per-window call is missing or returned 0.
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

// A combo box takes its heights from the font the system substituted for the designed one:
// they are set so that the closed box has the table's height and the list its 13-pixel items
// (at 96 dpi).
// The field's height is taken in terms that need not be those it is reported in (wine adds
// 2), so the closed box is measured after setting it and set once more by the difference.
void fitComboHeights(HWND comboBox, int32_t height, int32_t itemHeight)
{
    // Index -1 addresses the closed selection field, not the list items. Worked example: the table
    // wants 21, the field reports 15 and the box measures 23, so the field becomes 13; the loop
    // stops once the box measures 21, or after two passes.
    LRESULT field = SendMessageA(comboBox, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int pass = 0; pass < 2 && field != CB_ERR && windowHeight(comboBox) != height; ++pass) {
        field += height - windowHeight(comboBox);
        SendMessageA(comboBox, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
    // Index 0 sets the height of the list's items, shared by all of them in a box that is not
    // owner-drawn variable.
    SendMessageA(comboBox, CB_SETITEMHEIGHT, 0, itemHeight);
}

constexpr int32_t comboItemHeight = 13;

// A combo box is made with the height of its open list: eight items.
int32_t creationHeight(const ControlLayout& control)
{
    // For example, a combo box 21 high in the table is created 21 + 8*13 + 2 = 127 high; every
    // other kind keeps its own height.
    return control.height + (isComboBox(control) ? 8 * comboItemHeight + 2 : 0);
}

std::string windowClassName(const FormLayout& form)
{
    // Every window made from the same form shares the class named "T" plus the form's name.
    return std::string("T") + form.name;
}

void registerWindowClass(const std::string& name, WNDPROC procedure)
{
    WNDCLASSEXA existing = {};
    existing.cbSize = sizeof existing;
    // A class already registered by an earlier window of the form is kept as it is.
    if (GetClassInfoExA(GetModuleHandleA(nullptr), name.c_str(), &existing))
        return;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    // The system colour index plus one is how a class asks for that system colour as its
    // background.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name.c_str();
    RegisterClassExA(&windowClass);
}

SIZE textExtent(HWND control, const String::String& text)
{
    SIZE extent = {0, 0};
    HDC dc = GetDC(control);
    // The control's own font is selected so that the extent matches the drawn text; the previous
    // object is put back before the DC is released.
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32A(dc, text.c_str(), text.length(), &extent);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return extent;
}

bool isPushButton(HWND control)
{
    // Sixteen characters hold "BUTTON"; a longer class name is cut short and fails the comparison.
    char className[16] = {};
    GetClassNameA(control, className, sizeof className);
    // Only push buttons and default push buttons count: check boxes, radio buttons and group boxes
    // are also of class BUTTON.
    const LONG type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
    return lstrcmpiA(className, "BUTTON") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

} // namespace

// The steps run in order: class, frame, controls, layout, placement. built is set last, so
// messages sent during creation never reach the command or handler callbacks.
Win32Form::Win32Form(const FormLayout& layout, HWND owner, CommandHandler command, MessageHandler handler)
    : form(layout), command(std::move(command)), handler(std::move(handler))
{
    const std::string className = windowClassName(form);
    registerWindowClass(className, &Win32Form::windowProcedure);
    const DWORD style =
        WS_CLIPCHILDREN | (form.fixedFrame ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_OVERLAPPEDWINDOW);
    const DWORD extendedStyle = WS_EX_CONTROLPARENT | (form.fixedFrame ? WS_EX_DLGMODALFRAME : 0);
    RECT frame = {0, 0, form.width, form.height};
    // With wholeWindowSize the table gives the outer frame; otherwise it gives the client area and
    // the frame grows around it.
    if (!form.wholeWindowSize)
        AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    // this travels as the creation parameter, and windowProcedure stores it at WM_NCCREATE.
    window = CreateWindowExA(extendedStyle, className.c_str(), form.caption, style, form.left, form.top,
                             frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                             GetModuleHandleA(nullptr), this);
    if (!window)
        throw std::runtime_error("the window " + className + " cannot be created");
    // The fixed frame has no size or maximise entries in its system menu either.
    if (form.fixedFrame) {
        const HMENU menu = GetSystemMenu(window, FALSE);
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    }
    // Controls are made at their designed 96-dpi places; layOut then rescales them and gives them
    // the font.
    createControls();
    layOut(dpiOf(window));
    // placeOnScreen reads this form back through GWLP_USERDATA, so the window must already exist.
    placeOnScreen(window, owner);
    built = true;
}

int32_t Win32Form::scaled(int32_t designed) const
{
    // MulDiv rounds rather than truncates: a designed 100 at 144 dpi gives 150.
    return MulDiv(designed, static_cast<int>(shownDpi), 96);
}

void Win32Form::layOut(UINT newDpi)
{
    shownDpi = newDpi;
    const HFONT previousFont = font;
    // The new font is made before the old one is deleted, because every control keeps drawing with
    // the old one until its WM_SETFONT below.
    font = CreateFontA(scaled(designedFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       designedFontName);
    if (!form.wholeWindowSize) {
        // The frame keeps its place; its client area is the table's size at this DPI.
        const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
        const auto extendedStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
        RECT frame = {0, 0, scaled(form.width), scaled(form.height)};
        AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (size_t index = 0; index < form.controlCount; ++index) {
        const ControlLayout& control = form.controls[index];
        // controls is indexed by table position, not by creation order.
        const HWND shown = controls[index];
        SendMessageA(shown, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowPos(shown, nullptr, scaled(control.left), scaled(control.top), scaled(control.width),
                     scaled(creationHeight(control)), SWP_NOZORDER | SWP_NOACTIVATE);
        if (isComboBox(control))
            fitComboHeights(shown, scaled(control.height), scaled(comboItemHeight));
        // An auto-sized control is measured again with the new font.
        if (control.autoSize)
            setCaption(control.name, windowText(shown));
        InvalidateRect(shown, nullptr, TRUE);
    }
    // Deleted only after every control has been switched to the new font.
    if (previousFont)
        DeleteObject(previousFont);
}

Win32Form::~Win32Form()
{
    // The window goes first, so no control is still using the font when it is deleted.
    destroy();
    DeleteObject(font);
}

void Win32Form::destroy()
{
    // WM_NCDESTROY clears window, so a second destroy, or one after the user closed the window,
    // does nothing.
    if (window)
        DestroyWindow(window);
}

void Win32Form::createControls()
{
    // Tab goes through the controls in their z-order: those with a tab order come
    // first, in it, then the others in the order of the table, so that a control
    // lying on a later one (a label on a shape) stays in front of it.
    std::vector<size_t> order(form.controlCount);
    std::iota(order.begin(), order.end(), 0);
    // A control with a tab order (0 or more) comes before one without, and lower orders come
    // first; stable_sort keeps table order otherwise. For tab orders {-1, 2, 0, -1} the order is
    // 2, 1, 0, 3.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        const int32_t left = form.controls[a].tabOrder, right = form.controls[b].tabOrder;
        return left >= 0 && (right < 0 || left < right);
    });
    controls.assign(form.controlCount, nullptr);
    for (size_t index : order) {
        const ControlLayout& control = form.controls[index];
        const ControlClass made = controlClass(control);
        HWND created = CreateWindowExA(
            made.extendedStyle, made.className, control.caption, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | made.style,
            control.left, control.top, control.width, creationHeight(control), window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstControlId + index)), GetModuleHandleA(nullptr), nullptr);
        if (!created)
            throw std::runtime_error(std::string("the control ") + control.name + " cannot be created");
        controls[index] = created;
        if (control.kind == ControlKind::ProgressBar) {
            SendMessageA(created, PBM_SETRANGE32, 0, 100);
            SendMessageA(created, PBM_SETSTEP, 1, 0);
        }
        // An editable drop-down with a non-empty caption gets that caption as its one item,
        // already selected.
        if (control.kind == ControlKind::EditableDropDown && *control.caption) {
            SendMessageA(created, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(control.caption));
            SendMessageA(created, CB_SETCURSEL, 0, 0);
        }
    }
}

HWND Win32Form::control(const char* name) const
{
    const ControlLayout* found = form.find(name);
    // The index is the found entry's distance from the table's start; an unknown name gives null.
    return found ? controls[static_cast<size_t>(found - form.begin())] : nullptr;
}

const ControlLayout* Win32Form::controlOf(WPARAM commandId) const
{
    // Ids from menus, accelerators or IDCANCEL fall outside the table's range and give null.
    const int index = static_cast<int>(LOWORD(commandId)) - firstControlId;
    if (index < 0 || static_cast<size_t>(index) >= form.controlCount)
        return nullptr;
    return &form.controls[index];
}

void Win32Form::setCaption(const char* name, const String::String& caption)
{
    const ControlLayout* layout = form.find(name);
    HWND control = this->control(name);
    if (!layout || !control)
        return;
    // Text is rewritten only when it differs, which spares a redraw and, for an edit control, an
    // EN_CHANGE echo.
    if (windowText(control) != caption)
        SetWindowTextA(control, caption.c_str());
    if (!layout->autoSize)
        return;
    const SIZE extent = textExtent(control, caption);
    // Auto-size only grows: a designed width of 50 at 144 dpi is 75, and text 90 wide makes the
    // control 90 wide.
    SetWindowPos(control, nullptr, 0, 0, std::max<LONG>(scaled(layout->width), extent.cx),
                 std::max<LONG>(scaled(layout->height), extent.cy), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK Win32Form::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE is one of the first messages a new window receives. Setting window here lets
    // handle use it during creation, while earlier messages go to DefWindowProcA below.
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        static_cast<Win32Form*>(created->lpCreateParams)->window = window;
    }
    auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcA(window, message, wParam, lParam);
    return form->handle(message, wParam, lParam);
}

LRESULT Win32Form::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND self = window;
    switch (message) {
    case WM_ACTIVATE:
        // Like a dialog: the focus comes back where it was, or to the first tab stop.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            // Only a focus inside this window is remembered; anything else is forgotten.
            focusWhenInactive = IsChild(self, focus) ? focus : nullptr;
        } else {
            // GetNextDlgTabItem with no starting control gives the first tab stop.
            SetFocus(focusWhenInactive ? focusWhenInactive : GetNextDlgTabItem(self, nullptr, FALSE));
        }
        return 0;
    case WM_COMMAND: {
        const HWND control = reinterpret_cast<HWND>(lParam);
        const WORD code = HIWORD(wParam);
        // These notifications arrive only because buttons carry BS_NOTIFY; the focused button
        // takes the default-button look and loses it with the focus.
        if ((code == BN_SETFOCUS || code == BN_KILLFOCUS) && isPushButton(control))
            SendMessageA(control, BM_SETSTYLE, code == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        // A command without a sending control, or with an id outside the table, falls through to
        // the handler callback below.
        const ControlLayout* layout = control ? controlOf(wParam) : nullptr;
        if (!layout)
            break;
        if (built)
            command(*layout, code, control);
        return 0;
    }
    case DM_GETDEFID: {
        // The focused button is the default one: Enter presses it, as in a dialog.
        const HWND focus = GetFocus();
        if (IsChild(self, focus) && isPushButton(focus) && IsWindowEnabled(focus))
            return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
        return 0;
    }
    case WM_GETFONT:
        // The window's own class keeps no font: the designed one is the form's.
        return reinterpret_cast<LRESULT>(font);
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI (or its setting changed): laid out anew where
        // Windows suggests; the size follows from the table.
        layOut(HIWORD(wParam));
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        // Only the suggested position is taken, since layOut has already sized the frame from the
        // table.
        SetWindowPos(self, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NCDESTROY:
        // Pointer, handle and control handles are cleared, so destroy, control and later messages
        // see nothing left to use.
        SetWindowLongPtrA(self, GWLP_USERDATA, 0);
        window = nullptr;
        controls.assign(controls.size(), nullptr);
        return DefWindowProcA(self, message, wParam, lParam);
    default:
        break;
    }
    LRESULT result = 0;
    // The handler returns true when it has handled the message and set result; otherwise Windows'
    // default applies.
    if (built && handler(message, wParam, lParam, result))
        return result;
    return DefWindowProcA(self, message, wParam, lParam);
}

String::String windowText(HWND window)
{
    const int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    // The reported length can exceed what is copied, so the string is cut to the copied count.
    const int copied = GetWindowTextA(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text.c_str();
}

void setWindowTextKeepingCaret(HWND window, const String::String& text)
{
    // Rewriting only on change leaves the caret where the user left it while the text is
    // unchanged.
    if (windowText(window) != text)
        SetWindowTextA(window, text.c_str());
}

bool showItems(HWND comboBox, const std::vector<String::String>& items)
{
    // Counts are compared first, then each item in turn. The result is true only when the box was
    // emptied and refilled, and refilling drops the selection.
    bool same = SendMessageA(comboBox, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(items.size());
    for (size_t i = 0; same && i < items.size(); ++i) {
        const LRESULT length = SendMessageA(comboBox, CB_GETLBTEXTLEN, i, 0);
        std::string item(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
        SendMessageA(comboBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&item[0]));
        // Comparing through c_str drops the spare terminating character from item.
        same = item.c_str() == std::string(items[i].c_str());
    }
    if (same)
        return false;
    SendMessageA(comboBox, CB_RESETCONTENT, 0, 0);
    for (const String::String& item : items)
        SendMessageA(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    return true;
}

void fitDroppedWidth(HWND comboBox)
{
    HDC dc = GetDC(comboBox);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(comboBox, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    const LRESULT count = SendMessageA(comboBox, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageA(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::string item(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
        SendMessageA(comboBox, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item[0]));
        SIZE extent = {0, 0};
        GetTextExtentPoint32A(dc, item.c_str(), static_cast<int>(length), &extent);
        widest = std::max(widest, extent.cx);
    }
    SelectObject(dc, previous);
    ReleaseDC(comboBox, dc);
    // Room for the list's border and scroll bar.
    SendMessageA(comboBox, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + GetSystemMetrics(SM_CXVSCROLL) + 8), 0);
}

String::String applicationName()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name = path;
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is
    // kept. For example, "C:\app\tool.exe" becomes "tool".
    name = name.substr(name.find_last_of("\\/") + 1);
    const size_t extension = name.rfind('.');
    if (extension != std::string::npos)
        name.resize(extension);
    return name.c_str();
}

void paintShape(HDC dc, const RECT& shape, COLORREF fill)
{
    // The brush is put back out of the DC before it is deleted; the outline uses the stock black
    // pen.
    const HBRUSH brush = CreateSolidBrush(fill);
    const HGDIOBJ previousBrush = SelectObject(dc, brush);
    const HGDIOBJ previousPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, shape.left, shape.top, shape.right, shape.bottom);
    SelectObject(dc, previousPen);
    SelectObject(dc, previousBrush);
    DeleteObject(brush);
}

void placeOnScreen(HWND window, HWND reference)
{
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    // The reference window's monitor is used when there is one, otherwise the window's own.
    if (!GetMonitorInfoA(MonitorFromWindow(reference ? reference : window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const auto* form = reinterpret_cast<const Win32Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    RECT frame;
    GetWindowRect(window, &frame);
    const RECT& work = monitor.rcWork;
    ScreenRect wanted{0, 0, frame.right - frame.left, frame.bottom - frame.top};
    // A centred form, or a window that is not a Win32Form, goes to the middle of the work area.
    // Otherwise the designed left and top are scaled and counted from the monitor's corner, not
    // from the work area's.
    if (!form || form->layout().centred) {
        wanted.left = work.left + (work.right - work.left - wanted.width) / 2;
        wanted.top = work.top + (work.bottom - work.top - wanted.height) / 2;
    } else {
        wanted.left = monitor.rcMonitor.left + form->scaled(form->layout().left);
        wanted.top = monitor.rcMonitor.top + form->scaled(form->layout().top);
    }
    const ScreenRect area{work.left, work.top, work.right - work.left, work.bottom - work.top};
    // The wanted rectangle and the work area go to placeWhollyOn, whose result is applied as it
    // is.
    const ScreenRect placed = placeWhollyOn(wanted, area);
    SetWindowPos(window, nullptr, placed.left, placed.top, placed.width, placed.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BusyCursor::BusyCursor(bool busy) : busy(busy)
{
    // Only a busy instance changes the cursor, and only a busy one restores the previous cursor on
    // destruction.
    if (busy)
        previous = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
}

BusyCursor::~BusyCursor()
{
    if (busy)
        SetCursor(previous);
}

namespace {

String::String selectedItem(HWND comboBox)
{
    const LRESULT index = SendMessageA(comboBox, CB_GETCURSEL, 0, 0);
    // With no selected item, the text typed into the edit field is the answer.
    if (index == CB_ERR)
        return windowText(comboBox);
    const LRESULT length = SendMessageA(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    std::string item(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    SendMessageA(comboBox, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item[0]));
    return item.c_str();
}

// A memo's lines as an edit control holds them: separated by CR LF.
std::vector<String::String> memoLines(const String::String& text)
{
    std::vector<String::String> lines;
    const std::string all = text.c_str();
    // Empty text is no lines, not one empty line. "a\r\nb" gives {"a", "b"}, and "a\r\n" gives
    // {"a", ""}.
    if (all.empty())
        return lines;
    size_t start = 0;
    for (;;) {
        const size_t end = all.find("\r\n", start);
        lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        if (end == std::string::npos)
            return lines;
        start = end + 2;
    }
}

} // namespace

// Returns true only when the code is the notification that stands for event, and fills input with
// what that event carries.
bool readInput(const ControlLayout& control, ControlEvent event, WORD code, HWND sender, ControlInput& input)
{
    switch (event) {
    case ControlEvent::Press:
        // The sender is recorded for any code, though only BN_CLICKED counts as a press.
        input.sender = sender;
        return code == BN_CLICKED;
    case ControlEvent::Choose:
        if (code != CBN_SELCHANGE)
            return false;
        // With nothing selected this is CB_ERR, that is -1.
        input.itemIndex = static_cast<int32_t>(SendMessageA(sender, CB_GETCURSEL, 0, 0));
        return true;
    case ControlEvent::Type:
        if (control.kind == ControlKind::EditableDropDown && code == CBN_EDITCHANGE)
            input.text = windowText(sender);
        else if (control.kind == ControlKind::EditableDropDown && code == CBN_SELCHANGE)
            input.text = selectedItem(sender);
        else if (control.kind == ControlKind::Memo && code == EN_CHANGE)
            input.lines = memoLines(windowText(sender));
        else if (control.kind == ControlKind::Edit && code == EN_CHANGE)
            input.text = windowText(sender);
        else
            return false;
        return true;
    // Timer ticks never come through control notifications.
    case ControlEvent::Tick:
        break;
    }
    return false;
}

void placeClear(HWND window, const std::vector<HWND>& uncovered)
{
    const auto rectOf = [](HWND shown) {
        RECT frame;
        GetWindowRect(shown, &frame);
        return ScreenRect{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
    };
    std::vector<ScreenRect> windows;
    // Null handles, the window itself and hidden windows are left out of what must stay uncovered.
    for (const HWND other : uncovered)
        if (other && other != window && IsWindowVisible(other))
            windows.push_back(rectOf(other));
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    const ScreenRect placed =
        placeClearOf(rectOf(window), windows, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    SetWindowPos(window, nullptr, placed.left, placed.top, placed.width, placed.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool runMessageLoop(HWND keyWindow, const std::function<bool()>& done)
{
    MSG message;
    // done is checked before each wait, so a condition that already holds returns at once without
    // taking a message.
    while (!done()) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            // The quit message is posted again, so an outer loop also sees it and ends.
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got < 0)
            return false;
        // Alt+F4 closes the window whichever control has the focus: a drop-down list would
        // take F4 for itself and drop down.
        if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && IsWindow(keyWindow) &&
            IsChild(keyWindow, message.hwnd)) {
            SendMessageA(keyWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
            continue;
        }
        // IsDialogMessageA handles Tab, Enter and Escape for the key window. Once that window is
        // gone, messages are dispatched in the ordinary way.
        if (!IsWindow(keyWindow) || !IsDialogMessageA(keyWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return true;
}
