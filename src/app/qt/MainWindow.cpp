/*
 * Joins the TForm1 logic to Qt widgets. The window owns the logic and, when the caller gives no
 * Dialogs, its own WidgetDialogs, whose beforeShowing hook is showState so the widgets are current
 * before any box appears. Construction runs in a fixed order: centring, dialogs, the Debug Console
 * opener, the logic, the controls, the handlers, and last FormCreate. Every handler runs through
 * runHandler, which reports failures and ends in showState; showState copies labels, fields,
 * progress, the port list, the shape's colour and the start-up timer's stop back from the logic.
 * Closing asks FormCloseQuery.
 */
#include "MainWindow.h"

#include "DebugConsoleWindow.h"
#include "HandlerReport.h"
#include "WidgetControls.h"
#include "WidgetDialogs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

namespace {

// The colour is in Windows byte order: red in the low byte, then green, then blue, with the top
// byte ignored. For example, 0x0000FF gives (255, 0, 0) and 0xFF0000 gives (0, 0, 255).
QColor toQColor(uint32_t windowsColour)
{
    return QColor(windowsColour & 0xFF, (windowsColour >> 8) & 0xFF, (windowsColour >> 16) & 0xFF);
}

// A field the program fills shows its text from the start, as typed text is left alone.
void setTextFromStart(QLineEdit* edit, const String::String& text)
{
    const QString shown = toQString(text);
    // Returning early on equal text keeps the cursor of a field the operator is typing in where it
    // is.
    if (edit->text() == shown)
        return;
    edit->setText(shown);
    edit->setCursorPosition(0);
}

// A port name too long for the list shows whole as a tooltip, in the list and on the box.
void showLongNamesAsTooltips(QComboBox* list)
{
    QStyleOptionComboBox option;
    option.initFrom(list);
    // The room is the width of the box's edit field alone, not of the whole box with its arrow.
    const int room =
        list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width();
    const auto tooLong = [&](const QString& name) { return list->fontMetrics().horizontalAdvance(name) > room; };
    for (int i = 0; i < list->count(); ++i) {
        const QString name = list->itemText(i);
        // An empty QVariant clears the tooltip of a name that fits, so none is left over from an
        // earlier list.
        list->setItemData(i, tooLong(name) ? name : QVariant(), Qt::ToolTipRole);
    }
    list->setToolTip(tooLong(list->currentText()) ? list->currentText() : QString());
}

// Every label but the status text sizes itself to its caption, keeping its position,
// so that a fallback font wider than the designed one cuts nothing off.
void setAutoSizedText(QLabel* label, const QString& text)
{
    label->setText(text);
    // adjustSize changes only the size, so the label keeps its designed top-left corner.
    label->adjustSize();
}

void setButtonState(QPushButton* button, const ButtonState& state)
{
    button->setVisible(state.visible);
    button->setEnabled(state.enabled);
}

} // namespace

MainWindow::MainWindow(Dialogs* dialogs)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint)
{
    setObjectName(QString::fromLatin1(mainFormLayout.name));
    setWindowTitle(QString::fromLatin1(mainFormLayout.caption));
    setDesignedFont(this);
    // The size is fixed at the designed one, together with the fixed-size hint given to the
    // window.
    setFixedSize(mainFormLayout.width, mainFormLayout.height);
    placeCentred();
    if (!dialogs)
        ownDialogs = std::make_unique<WidgetDialogs>(this, [this] { showState(); });
    // The pointer is either the caller's dialogs or the owned ones; the logic, made next, needs
    // it.
    this->dialogs = dialogs ? dialogs : ownDialogs.get();
    // The settings may open the debug console as the logic is made: it goes beside the
    // window, which therefore has its place already.
    DebugConsoleWindow::installOpener(this);
    logic = std::make_unique<TForm1>(*this->dialogs);

    buildControls();
    connectEvents();
    // FormCreate goes through runHandler, so a failure in it is reported and the state left behind
    // is still shown.
    runHandler([](TForm1& form) { form.FormCreate(); });
}

void MainWindow::placeCentred()
{
    const ScreenRect area = availableArea(this);
    // For example, an area at left 0 and width 1920 with a window 400 wide gives a left of 760;
    // placeWhollyOn then fits that rectangle into the area.
    const ScreenRect centred{area.left + (area.width - width()) / 2, area.top + (area.height - height()) / 2, width(),
                             height()};
    const ScreenRect placed = placeWhollyOn(centred, area);
    move(placed.left, placed.top);
}

MainWindow::~MainWindow()
{
    // FormDestroy runs while the widgets and the Debug Console still exist; removeOpener then
    // deletes the console.
    logic->FormDestroy();
    DebugConsoleWindow::removeOpener();
}

void MainWindow::buildControls()
{
    addControls(this, mainFormLayout);
    label1 = madeControl<QLabel>(this, "Label1");
    progressBar1 = madeControl<QProgressBar>(this, "ProgressBar1");
    edit1 = madeControl<QLineEdit>(this, "Edit1");
    button1 = madeControl<QPushButton>(this, "Button1");
    button2 = madeControl<QPushButton>(this, "Button2");
    comboBox1 = madeControl<QComboBox>(this, "ComboBox1");
    label4 = madeControl<QLabel>(this, "Label4");
    edit2 = madeControl<QLineEdit>(this, "Edit2");
    buttonCheck = madeControl<QPushButton>(this, "ButtonCheck");
    shape1 = madeControl<QFrame>(this, "Shape1");
    button3 = madeControl<QPushButton>(this, "Button3");
    buttonDefpixMap = madeControl<QPushButton>(this, "ButtonDefpixMap");
    for (const char* name : {"Label2", "Label3", "Label5", "Label6"})
        setAutoSizedText(madeControl<QLabel>(this, name), QString::fromLatin1(mainFormLayout.find(name)->caption));
    // The status text lies on the status colour.
    label1->raise();
    // showState does not touch these buttons, so they keep the visibility and enabled state the
    // logic has at construction.
    setButtonState(button3, logic->Button3);
    setButtonState(buttonDefpixMap, logic->ButtonDefpixMap);
}

void MainWindow::connectEvents()
{
    connectHandlers(this, mainFormLayout, *logic, mainHandlers,
                    [this](const std::function<void(TForm1&)>& handler) { runHandler(handler); });
    timer1 = madeControl<QTimer>(this, "Timer1");
    timerStartup = madeControl<QTimer>(this, "TimerStartup");
    // Both timers start at once. TimerStartup stops only when showState finds it disabled in the
    // logic, and nothing here restarts it.
    timer1->start();
    timerStartup->start();
}

void MainWindow::runHandler(const std::function<void(TForm1&)>& handler)
{
    runReportingFailure(
        *dialogs, fromQString(QCoreApplication::applicationName()), [&] { handler(*logic); }, [this] { showState(); });
}

void MainWindow::showState()
{
    label1->setText(toQString(logic->Label1.caption));
    setAutoSizedText(label4, toQString(logic->Label4.caption));
    setTextFromStart(edit1, logic->Edit1.text);
    setTextFromStart(edit2, logic->Edit2.text);
    progressBar1->setValue(logic->ProgressBar1.position);
    {
        // Filling the list must not look like the operator choosing a port.
        const QSignalBlocker blocker(comboBox1);
        showItems(comboBox1, logic->ComboBox1.items);
        // An index of -1 leaves no port selected.
        comboBox1->setCurrentIndex(logic->ComboBox1.itemIndex);
    }
    // This runs after the items and the index are set, so the tooltips match the list as it is
    // shown.
    showLongNamesAsTooltips(comboBox1);
    QPalette colours = shape1->palette();
    colours.setColor(QPalette::Window, toQColor(logic->Shape1.brushColor));
    colours.setColor(QPalette::WindowText, Qt::black);
    shape1->setPalette(colours);
    // The logic's flag is read only to stop the timer, never to start it.
    if (!logic->TimerStartup.enabled)
        timerStartup->stop();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    // canClose starts true and the logic may clear it. An ignored event keeps the window open.
    logic->FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}
