/*
 * Shows a TFormConsole as a dialog that mirrors its state. Controls come from consoleFormLayout,
 * and the rows of consoleHandlers are tied to them. Each handler runs through runHandler, which
 * reports what escapes it in the reports dialogs and then calls showState to copy the logic's
 * combo box and memo back into the widgets. Timer1 runs only while the dialog is shown and the
 * logic has it enabled. On its first show the dialog is moved to its designed place on the owner's
 * screen and kept clear of the owner and any visible Debug Console.
 */
#include "ConsoleWindow.h"

#include "DebugConsoleWindow.h"
#include "HandlerReport.h"
#include "WidgetControls.h"
#include "WidgetDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// Joins the memo's lines with newlines, the same form toPlainText returns, so the two can be
// compared; no lines give an empty string.
QString memoText(const MemoState& memo)
{
    return toQStringList(memo.lines).join(QLatin1Char('\n'));
}

} // namespace

ConsoleWindow::ConsoleWindow(TFormConsole& logic, Dialogs& reports, QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowCloseButtonHint),
      logic(logic), reports(reports)
{
    setObjectName(QString::fromLatin1(consoleFormLayout.name));
    setWindowTitle(QString::fromLatin1(consoleFormLayout.caption));
    setDesignedFont(this);
    // The designed left and top are not yet tied to any screen; the first non-spontaneous show
    // moves the window again through placeWholeWindow.
    move(consoleFormLayout.left, consoleFormLayout.top);
    resize(consoleFormLayout.width, consoleFormLayout.height);
    // The order matters: connectEvents and showState find or use the controls by name, and
    // showState dereferences comboBox1 and memo1, so the controls must exist first.
    buildControls();
    connectEvents();
    showState();
}

void ConsoleWindow::buildControls()
{
    addControls(this, consoleFormLayout);
    comboBox1 = madeControl<QComboBox>(this, "ComboBox1");
    button1 = madeControl<QPushButton>(this, "Button1");
    button3 = madeControl<QPushButton>(this, "Button3");
    button2 = madeControl<QPushButton>(this, "Button2");
    memo1 = madeControl<QPlainTextEdit>(this, "Memo1");
    button4 = madeControl<QPushButton>(this, "Button4");
}

void ConsoleWindow::connectEvents()
{
    connectHandlers(this, consoleFormLayout, logic, consoleHandlers,
                    [this](const std::function<void(TFormConsole&)>& handler) { runHandler(handler); });
    // Timer1 exists only after connectHandlers has made it for its Tick row. It is not started
    // here: showEvent starts it and hideEvent stops it.
    timer1 = madeControl<QTimer>(this, "Timer1");
}

void ConsoleWindow::runHandler(const std::function<void(TFormConsole&)>& handler)
{
    runReportingFailure(
        reports, fromQString(QCoreApplication::applicationName()), [&] { handler(logic); }, [this] { showState(); });
}

void ConsoleWindow::showState()
{
    // Showing the logic's state must not flow back into it as if typed.
    const QSignalBlocker comboBlocker(comboBox1);
    const QSignalBlocker memoBlocker(memo1);
    showItems(comboBox1, logic.ComboBox1.items);
    // The text is set only when it differs, so an unchanged state leaves the operator's editing in
    // the combo box as it is.
    if (comboBox1->currentText() != toQString(logic.ComboBox1.text))
        comboBox1->setCurrentText(toQString(logic.ComboBox1.text));
    const QString memo = memoText(logic.Memo1);
    // The memo is replaced only on a change, so a view the operator has scrolled stays put. New
    // text scrolls to the bottom, which keeps the newest line in view.
    if (memo1->toPlainText() != memo) {
        memo1->setPlainText(memo);
        memo1->verticalScrollBar()->setValue(memo1->verticalScrollBar()->maximum());
    }
}

void ConsoleWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed as designed when first shown, not again when the operator restores it.
    if (!event->spontaneous())
        placeWholeWindow();
    // The timer starts only if the logic has it enabled. Stopping it in hideEvent means no tick
    // runs while the console is hidden.
    if (logic.Timer1.enabled)
        timer1->start();
}

void ConsoleWindow::hideEvent(QHideEvent* event)
{
    timer1->stop();
    QDialog::hideEvent(event);
}

void ConsoleWindow::placeWholeWindow()
{
    // On the screen the operator works on, the main window's, at the designed place on it.
    const QWidget* reference = parentWidget() ? parentWidget() : this;
    const QScreen* screen = screenOf(reference);
    // With no screen the origin is (0, 0). For example, a screen at (1920, 0) and a designed left
    // of 100 and top of 50 give a designed rectangle at (2020, 50).
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    const ScreenRect designed{origin.x() + consoleFormLayout.left, origin.y() + consoleFormLayout.top,
                              consoleFormLayout.width, consoleFormLayout.height};
    // Neither the main window nor the Debug Console's newest lines hidden where the screen has room.
    std::vector<ScreenRect> uncovered;
    if (parentWidget())
        uncovered.push_back(outerRect(parentWidget()));
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && dynamic_cast<const DebugConsoleWindow*>(window))
            uncovered.push_back(outerRect(window));
    // The designed rectangle, the windows to keep clear of and the screen's free area go to
    // placeClearOf; its answer is applied to the frame, not to the inside.
    setOuterRect(this, placeClearOf(designed, uncovered, availableArea(reference)));
}
