#include "Win32ConsoleWindow.h"

#include "HandlerReport.h"

#include <string>

namespace {

constexpr UINT_PTR timer1Id = 1;

String::String selectedItem(HWND comboBox)
{
    const LRESULT index = SendMessageA(comboBox, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return windowText(comboBox);
    const LRESULT length = SendMessageA(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    std::string item(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    SendMessageA(comboBox, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item[0]));
    return item.c_str();
}

// The memo's lines as an edit control holds them: separated by CR LF.
String::String memoText(const MemoState& memo)
{
    std::string text;
    for (size_t i = 0; i < memo.lines.size(); ++i)
        text += (i ? "\r\n" : "") + std::string(memo.lines[i].c_str());
    return text.c_str();
}

std::vector<String::String> memoLines(const String::String& text)
{
    std::vector<String::String> lines;
    const std::string all = text.c_str();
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
    if (logic.Timer1.enabled)
        SetTimer(handle(), timer1Id, logic.Timer1.intervalMs, nullptr);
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
        if (wParam == timer1Id)
            runHandler([](TFormConsole& form) { form.Timer1Timer(); });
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
        KillTimer(handle(), timer1Id);
        return true;
    default:
        return false;
    }
}

void Win32ConsoleWindow::command(const ControlLayout& control, WORD code, HWND sender)
{
    const std::string name = control.name;
    if (code == BN_CLICKED) {
        for (const auto& button : consoleButtonHandlers)
            if (name == button.name) {
                const BusyCursor busy(button.busy);
                runHandler([&button, sender](TFormConsole& form) { button.press(form, sender); });
            }
        return;
    }
    if (name == "ComboBox1" && code == CBN_EDITCHANGE)
        logic.ComboBox1.text = windowText(sender);
    else if (name == "ComboBox1" && code == CBN_SELCHANGE)
        logic.ComboBox1.text = selectedItem(sender);
    else if (name == "Memo1" && code == EN_CHANGE)
        logic.Memo1.lines = memoLines(windowText(sender));
}

void Win32ConsoleWindow::runHandler(const std::function<void(TFormConsole&)>& handler)
{
    runReportingFailure(reports, applicationName(), [&] { handler(logic); }, [this] { showState(); });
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
