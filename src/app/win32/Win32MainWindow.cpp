/*
 * Connects the TForm1 logic to a Win32Form built from mainFormLayout. Control notifications and
 * timer ticks go through the handler table to runHandler, which runs one of the logic's handlers
 * through runReportingFailure with showState as its follow-up. showState then copies the logic's
 * fields back into the controls. Shape1 and the status label share one colour, shownColour, which
 * WM_DRAWITEM, WM_CTLCOLORSTATIC and the label's subclass procedure all paint with. The window is
 * built before the logic exists, so both window callbacks check logic before using it.
 */
#include "Win32MainWindow.h"

#include "HandlerReport.h"
#include "Win32Dialogs.h"

#include <commctrl.h>

namespace {

// The buttons whose state the logic may change.
const struct {
    // The control's name in the layout, looked up with control() in showState.
    const char* name;
    // A pointer to a TForm1 member, so showState reads the logic's state as logic.get()->*state
    // for each row.
    ButtonState TForm1::*state;
} buttonStates[] = {{"Button3", &TForm1::Button3}, {"ButtonDefpixMap", &TForm1::ButtonDefpixMap}};

} // namespace

Win32MainWindow::Win32MainWindow(Dialogs* dialogs)
    : window(
          mainFormLayout, nullptr,
          [this](const ControlLayout& control, WORD code, HWND sender) {
              // The window member is built before logic, so notifications sent while the controls
              // are being created are dropped here.
              if (logic)
                  command(control, code, sender);
          },
          [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
              return handleMessage(message, wParam, lParam, result);
          })
{
    // With no caller's dialogs, the real ones are owned here; passing showState as beforeShowing
    // makes the window show the logic's latest state before each modal box.
    if (!dialogs)
        ownDialogs = std::make_unique<Win32Dialogs>(window.handle(), [this] { showState(); });
    this->dialogs = dialogs ? dialogs : ownDialogs.get();
    // The settings may open the debug console as the logic is made.
    logic = std::make_unique<TForm1>(*this->dialogs);
    // Seeded from the logic's initial colour, so the first paint already uses it and showState
    // only invalidates on a real change.
    shownColour = logic->Shape1.brushColor;
    // The status text lies on the status colour.
    SetWindowSubclass(control("Label1"), &Win32MainWindow::paintStatusText, 0, reinterpret_cast<DWORD_PTR>(this));
    // FormCreate goes through runHandler like any event, so a failure in it is reported and the
    // state it set is shown.
    runHandler([](TForm1& form) { form.FormCreate(); });
    // Only the timers enabled at creation are started; the identifiers count from 1 in table
    // order, matching timer1Id and timerStartupId.
    forEachTimer(mainHandlers, [this](UINT_PTR id, const ControlHandler<TForm1>& row) {
        if ((logic.get()->*row.timer).enabled)
            SetTimer(handle(), id, (logic.get()->*row.timer).intervalMs, nullptr);
    });
}

Win32MainWindow::~Win32MainWindow()
{
    // FormDestroy runs as the window goes, while the logic still exists.
    window.destroy();
    if (brush)
        DeleteObject(brush);
}

// Caches one brush for WM_CTLCOLORSTATIC; the destructor deletes the one left.
HBRUSH Win32MainWindow::statusBrush()
{
    // Made with an older colour: deleted before a new one replaces it, so at most one brush
    // exists.
    if (brush && brushColour != shownColour) {
        DeleteObject(brush);
        brush = nullptr;
    }
    if (!brush) {
        brush = CreateSolidBrush(shownColour);
        brushColour = shownColour;
    }
    return brush;
}

void Win32MainWindow::show(int showCommand)
{
    // With no reference window, placement follows only the form's own design and its screen.
    placeOnScreen(handle(), nullptr);
    ShowWindow(handle(), showCommand);
    // Paints at once, before the message loop starts dispatching.
    UpdateWindow(handle());
}

// True means handled, with result holding what the window procedure returns; false leaves the
// message to default handling.
bool Win32MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (!logic)
        return false; // the logic is made right after the window
    switch (message) {
    // wParam is the identifier forEachTimer gave the timer, which runTimer maps back to its table
    // row.
    case WM_TIMER:
        runTimer(mainHandlers, *logic, wParam,
                 [this](const std::function<void(TForm1&)>& handler) { runHandler(handler); });
        return true;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Other owner-drawn items keep the default handling.
        if (item->hwndItem != control("Shape1"))
            return false;
        paintShape(item->hDC, item->rcItem, shownColour);
        result = TRUE;
        return true;
    }
    case WM_CTLCOLORSTATIC:
        // The status text on the status colour, also where the label draws itself as its text is set.
        if (reinterpret_cast<HWND>(lParam) != control("Label1"))
            return false;
        SetBkColor(reinterpret_cast<HDC>(wParam), shownColour);
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNTEXT));
        // The window keeps the brush, so repeated colour messages reuse it instead of making one
        // per paint.
        result = reinterpret_cast<LRESULT>(statusBrush());
        return true;
    case WM_CLOSE:
        // Goes through close so that FormCloseQuery can refuse the close.
        close();
        return true;
    case WM_QUERYENDSESSION: {
        // Windows ending the session is refused while an update writes the camera.
        bool canClose = true;
        logic->FormCloseQuery(canClose);
        // A false canClose returns FALSE, which refuses the end of the session.
        result = canClose;
        return true;
    }
    // A zero wParam means the session is not ending after all, and nothing is saved.
    case WM_ENDSESSION:
        // The process may end without its window being destroyed: the settings are saved now.
        if (wParam)
            logic->FormDestroy();
        return true;
    case WM_DESTROY:
        // Timers are killed before FormDestroy, so no tick reaches the logic while it is being
        // torn down.
        forEachTimer(mainHandlers, [this](UINT_PTR id, const auto&) { KillTimer(handle(), id); });
        logic->FormDestroy();
        return true;
    default:
        return false;
    }
}

void Win32MainWindow::command(const ControlLayout& control, WORD code, HWND sender)
{
    runCommand(mainHandlers, *logic, control, code, sender,
               [this](const std::function<void(TForm1&)>& handler) { runHandler(handler); });
}

void Win32MainWindow::close()
{
    bool canClose = true;
    logic->FormCloseQuery(canClose);
    // Destroying the window sends WM_DESTROY, which runs FormDestroy.
    if (canClose)
        window.destroy();
}

void Win32MainWindow::runHandler(const std::function<void(TForm1&)>& handler)
{
    runReportingFailure(
        *dialogs, applicationName(), [&] { handler(*logic); }, [this] { showState(); });
}

void Win32MainWindow::showState()
{
    // After destruction the controls are gone, so nothing is copied.
    if (window.closed())
        return;
    window.setCaption("Label1", logic->Label1.caption);
    window.setCaption("Label4", logic->Label4.caption);
    setWindowTextKeepingCaret(control("Edit1"), logic->Edit1.text);
    setWindowTextKeepingCaret(control("Edit2"), logic->Edit2.text);
    SendMessageA(control("ProgressBar1"), PBM_SETPOS, static_cast<WPARAM>(logic->ProgressBar1.position), 0);
    const HWND ports = control("ComboBox1");
    // showItems is true only when it replaced the list, so the dropped width is recomputed only
    // then.
    if (showItems(ports, logic->ComboBox1.items))
        fitDroppedWidth(ports);
    // Setting the selection again only when it differs; an itemIndex of -1 becomes a WPARAM of -1,
    // which clears the selection.
    if (SendMessageA(ports, CB_GETCURSEL, 0, 0) != logic->ComboBox1.itemIndex)
        SendMessageA(ports, CB_SETCURSEL, static_cast<WPARAM>(logic->ComboBox1.itemIndex), 0);
    // Windows colour values are what GDI takes: red in the low byte.
    const COLORREF colour = static_cast<COLORREF>(logic->Shape1.brushColor);
    if (colour != shownColour) {
        shownColour = colour;
        InvalidateRect(control("Shape1"), nullptr, TRUE);
        // The label paints the part of Shape1 behind it, so it must repaint too.
        InvalidateRect(control("Label1"), nullptr, TRUE);
    }
    for (const auto& button : buttonStates) {
        const HWND shown = control(button.name);
        const ButtonState& state = logic.get()->*button.state;
        // Its own visibility, not IsWindowVisible: that is false too while the window is hidden.
        if (((GetWindowLongA(shown, GWL_STYLE) & WS_VISIBLE) != 0) != state.visible)
            ShowWindow(shown, state.visible ? SW_SHOWNA : SW_HIDE);
        EnableWindow(shown, state.enabled);
    }
    // Only stops the timers the logic has disabled; no timer is started here.
    forEachTimer(mainHandlers, [this](UINT_PTR id, const ControlHandler<TForm1>& row) {
        if (!(logic.get()->*row.timer).enabled)
            KillTimer(handle(), id);
    });
}

LRESULT CALLBACK Win32MainWindow::paintStatusText(HWND label, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                                  DWORD_PTR self)
{
    switch (message) {
    // Skips erasing, because WM_PAINT covers the whole label with the shape's part first.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT: {
        const auto* window = reinterpret_cast<const Win32MainWindow*>(self);
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(label, &paint);
        // The part of Shape1 behind the label, then the text on it.
        RECT shape;
        GetWindowRect(window->control("Shape1"), &shape);
        // Shape1's rectangle in the label's coordinates; drawing it clipped to the label shows
        // exactly the part behind it, outline included where it falls inside.
        MapWindowPoints(nullptr, label, reinterpret_cast<POINT*>(&shape), 2);
        paintShape(dc, shape, window->shownColour);
        RECT client;
        GetClientRect(label, &client);
        // The label's own font, restored before EndPaint.
        const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        // The text keeps the alignment the label was created with.
        const bool centred = (GetWindowLongA(label, GWL_STYLE) & SS_TYPEMASK) == SS_CENTER;
        const String::String text = windowText(label);
        DrawTextA(dc, text.c_str(), text.length(), &client,
                  (centred ? DT_CENTER : DT_LEFT) | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, previous);
        EndPaint(label, &paint);
        return 0;
    }
    case WM_NCDESTROY:
        // WM_NCDESTROY is the label's last message, so the subclass is removed before the window
        // goes.
        RemoveWindowSubclass(label, &Win32MainWindow::paintStatusText, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(label, message, wParam, lParam);
}
