#include "Win32ConsoleWindow.h"

#include "HandlerReport.h"

#include <string>

namespace {

// The memo's lines as an edit control holds them: separated by CR LF.
String::String memoText(const MemoState& memo)
{
    std::string text;
    for (size_t i = 0; i < memo.lines.size(); ++i)
        text += (i ? "\r\n" : "") + std::string(memo.lines[i].c_str());
    return text.c_str();
}

} // namespace

Win32ConsoleWindow::Win32ConsoleWindow(TFormConsole& logic, Dialogs& reports, HWND owner)
    : logic(logic), reports(reports), owner(owner),
      window(
          consoleFormLayout, owner,
          [this](const ControlLayout& control, WORD code, HWND sender) { command(control, code, sender); },
          [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
              return handleMessage(message, wParam, lParam, result);
          })
{
    showState();
}

Win32ConsoleWindow::~Win32ConsoleWindow()
{
    giveOwnerBack();
    window.destroy();
}

void Win32ConsoleWindow::show()
{
    // At the designed place on the main window's screen, moved onto it where it does not fit,
    // and off the main window and the Debug Console where the screen has room.
    placeOnScreen(handle(), owner);
    placeClear(handle(), {owner, GetConsoleWindow()});
    ShowWindow(handle(), SW_SHOWNORMAL);
    UpdateWindow(handle());
    forEachTimer(consoleHandlers, [this](UINT_PTR id, const ControlHandler<TFormConsole>& row) {
        if ((logic.*row.timer).enabled)
            SetTimer(handle(), id, (logic.*row.timer).intervalMs, nullptr);
    });
}

void Win32ConsoleWindow::showModal()
{
    ownerDisabled = owner && !EnableWindow(owner, FALSE);
    show();
    runMessageLoop(handle(), [this] { return closed(); });
    giveOwnerBack();
}

void Win32ConsoleWindow::giveOwnerBack()
{
    // The owner is enabled and active again before the console goes, so that no
    // other program's window comes to the front.
    if (!ownerDisabled)
        return;
    ownerDisabled = false;
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
}

bool Win32ConsoleWindow::handleMessage(UINT message, WPARAM wParam, LPARAM, LRESULT&)
{
    switch (message) {
    case WM_TIMER:
        runTimer(consoleHandlers, logic, wParam,
                 [this](const std::function<void(TFormConsole&)>& handler) { runHandler(handler); });
        return true;
    case WM_COMMAND:
        // Escape, as in any dialog.
        if (LOWORD(wParam) != IDCANCEL)
            return false;
        giveOwnerBack();
        window.destroy();
        return true;
    case WM_CLOSE:
        giveOwnerBack();
        window.destroy();
        return true;
    case WM_DESTROY:
        forEachTimer(consoleHandlers, [this](UINT_PTR id, const auto&) { KillTimer(handle(), id); });
        return true;
    default:
        return false;
    }
}

void Win32ConsoleWindow::command(const ControlLayout& control, WORD code, HWND sender)
{
    runCommand(consoleHandlers, logic, control, code, sender,
               [this](const std::function<void(TFormConsole&)>& handler) { runHandler(handler); });
}

void Win32ConsoleWindow::runHandler(const std::function<void(TFormConsole&)>& handler)
{
    runReportingFailure(
        reports, applicationName(), [&] { handler(logic); }, [this] { showState(); });
}

void Win32ConsoleWindow::showState()
{
    if (window.closed())
        return;
    const HWND list = control("ComboBox1");
    showItems(list, logic.ComboBox1.items);
    setWindowTextKeepingCaret(list, logic.ComboBox1.text);
    const HWND memo = control("Memo1");
    const String::String text = memoText(logic.Memo1);
    if (windowText(memo) != text) {
        SetWindowTextA(memo, text.c_str());
        // The newest line in view.
        SendMessageA(memo, EM_SETSEL, static_cast<WPARAM>(text.length()), static_cast<LPARAM>(text.length()));
        SendMessageA(memo, EM_SCROLLCARET, 0, 0);
    }
}
