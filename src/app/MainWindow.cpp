/*
 * Binds TForm1 to Qt widgets: it builds the controls at their designed pixel places, copies each
 * edit and list choice into the logic's state, and runs every click and timer tick through
 * runHandler. After each handler, showState copies the logic's state back into the widgets, so the
 * logic never touches a widget. The logic is made before the controls, which read its timer
 * intervals, and FormCreate runs once the events are connected.
 */
#include "MainWindow.h"

#include "DebugConsoleWindow.h"
#include "WidgetDialogs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

#include <exception>

namespace {

// The low byte is red, the next green and the next blue; the top byte is ignored. 0x0000FF gives
// red 255, and 0xFF0000 gives blue 255.
QColor toQColor(uint32_t windowsColour)
{
    return QColor(windowsColour & 0xFF, (windowsColour >> 8) & 0xFF, (windowsColour >> 16) & 0xFF);
}

// showState runs after every handler, and setting an unchanged text would still move the cursor
// and drop the selection of an operator who is typing.
void setTextKeepingCursor(QLineEdit* edit, const String::String& text)
{
    const QString shown = toQString(text);
    if (edit->text() != shown)
        edit->setText(shown);
}

// Every label but the status text sizes itself to its caption, keeping its position,
// so that a fallback font wider than the designed one cuts nothing off.
void setAutoSizedText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

QStringList toQStringList(const std::vector<String::String>& texts)
{
    QStringList list;
    for (const String::String& text : texts)
        list << toQString(text);
    return list;
}

} // namespace

MainWindow::MainWindow(Dialogs* dialogs)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // Without a given Dialogs the window owns a WidgetDialogs, which refreshes the widgets before
    // each box; this->dialogs is needed because the parameter hides the member.
    if (!dialogs)
        ownDialogs = std::make_unique<WidgetDialogs>(this, [this] { showState(); });
    this->dialogs = dialogs ? dialogs : ownDialogs.get();
    // The settings may open the debug console as the logic is made.
    DebugConsoleWindow::installOpener(this);
    logic = std::make_unique<TForm1>(*this->dialogs);

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(TForm1::caption));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);
    setFixedSize(549, 270);
    buildControls();
    connectEvents();
    // Timers fire only from the event loop, so FormCreate still runs before any tick although
    // connectEvents has already started them.
    runHandler([](TForm1& form) { form.FormCreate(); });
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow()
{
    // Runs while the widgets still exist; the logic's own destructor then skips it, since it runs
    // once.
    logic->FormDestroy();
    DebugConsoleWindow::removeOpener();
}

template <class Control>
Control* MainWindow::addControl(const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(this);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

void MainWindow::buildControls()
{
    timer1 = new QTimer(this);
    timer1->setObjectName(QStringLiteral("Timer1"));
    timer1->setInterval(static_cast<int>(logic->Timer1.intervalMs));

    label1 = addControl<QLabel>("Label1", 16, 222, 409, 17);
    label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    progressBar1 = addControl<QProgressBar>("ProgressBar1", 16, 184, 345, 17);
    progressBar1->setRange(0, 100);
    progressBar1->setTextVisible(false);

    edit1 = addControl<QLineEdit>("Edit1", 16, 80, 481, 21);
    button1 = addControl<QPushButton>("Button1", 504, 80, 25, 25);
    button1->setText(QStringLiteral("..."));
    button2 = addControl<QPushButton>("Button2", 456, 184, 75, 65);
    button2->setText(QStringLiteral("Update"));
    comboBox1 = addControl<QComboBox>("ComboBox1", 16, 128, 305, 21);
    setAutoSizedText(addControl<QLabel>("Label2", 16, 64, 55, 13), QStringLiteral("Firmwarefile"));
    setAutoSizedText(addControl<QLabel>("Label3", 16, 168, 41, 13), QStringLiteral("Progress"));
    label4 = addControl<QLabel>("Label4", 368, 184, 32, 13);
    edit2 = addControl<QLineEdit>("Edit2", 16, 24, 433, 21);
    setAutoSizedText(addControl<QLabel>("Label5", 16, 8, 36, 13), QStringLiteral("Camera"));
    buttonCheck = addControl<QPushButton>("ButtonCheck", 456, 24, 75, 25);
    buttonCheck->setText(QStringLiteral("Check"));
    setAutoSizedText(addControl<QLabel>("Label6", 16, 112, 19, 13), QStringLiteral("Port"));

    timerStartup = new QTimer(this);
    timerStartup->setObjectName(QStringLiteral("TimerStartup"));
    timerStartup->setSingleShot(true);
    timerStartup->setInterval(static_cast<int>(logic->TimerStartup.intervalMs));

    // Made after label1, so it would stack over the status text; that is why label1 is raised
    // right after.
    shape1 = addControl<QFrame>("Shape1", 16, 208, 409, 41);
    shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    shape1->setLineWidth(1);
    shape1->setAutoFillBackground(true);
    // The status text lies on the status colour.
    label1->raise();

    button3 = addControl<QPushButton>("Button3", 456, 144, 75, 25);
    button3->setText(QStringLiteral("Console"));
    button3->setEnabled(false);
    buttonDefpixMap = addControl<QPushButton>("ButtonDefpixMap", 456, 112, 75, 25);
    buttonDefpixMap->setText(QStringLiteral("Defpix Map"));
    buttonDefpixMap->setVisible(false);

    // Each control is linked to the one before it: nine controls, eight links, from the progress
    // bar to the map button.
    QWidget* tabOrder[] = {progressBar1, edit1,       button1, button2,        comboBox1,
                           edit2,        buttonCheck, button3, buttonDefpixMap};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void MainWindow::connectEvents()
{
    // textEdited comes only from the operator's typing, not from setText, so showState's writes
    // are not fed back. These connections only store state and run no handler.
    connect(edit1, &QLineEdit::textEdited, this, [this](const QString& text) { logic->Edit1.text = fromQString(text); });
    connect(edit2, &QLineEdit::textEdited, this, [this](const QString& text) { logic->Edit2.text = fromQString(text); });
    // currentIndexChanged also fires for changes made in code, which is why showState blocks its
    // signals.
    connect(comboBox1, &QComboBox::currentIndexChanged, this, [this](int index) { logic->ComboBox1.itemIndex = index; });
    connect(button1, &QPushButton::clicked, this, [this] { runHandler([](TForm1& form) { form.Button1Click(); }); });
    connect(button2, &QPushButton::clicked, this, [this] { runHandler([](TForm1& form) { form.Button2Click(); }); });
    // The button is the sender, so the check speaks to the operator; only TimerStartup as sender
    // keeps it quiet.
    connect(buttonCheck, &QPushButton::clicked, this,
            [this] { runHandler([this](TForm1& form) { form.ButtonCheckClick(buttonCheck); }); });
    connect(timer1, &QTimer::timeout, this, [this] { runHandler([](TForm1& form) { form.Timer1Timer(); }); });
    connect(timerStartup, &QTimer::timeout, this,
            [this] { runHandler([](TForm1& form) { form.TimerStartupTimer(); }); });
    // Started after every connection is made, so no timeout goes unhandled.
    timer1->start();
    timerStartup->start();
}

void MainWindow::runHandler(const std::function<void(TForm1&)>& handler)
{
    // The toolkit's default error report: the failure's text, empty for a thrown code.
    bool failed = true;
    String::String failure;
    try {
        handler(*logic);
        failed = false;
    } catch (const std::exception& thrown) {
        failure = thrown.what();
    } catch (...) {
    }
    // Runs before the box, so the box stands over widgets that already show the state the handler
    // left.
    showState();
    if (failed)
        dialogs->message(failure, fromQString(QCoreApplication::applicationName()), DialogIcon::Error);
}

void MainWindow::showState()
{
    label1->setText(toQString(logic->Label1.caption));
    setAutoSizedText(label4, toQString(logic->Label4.caption));
    setTextKeepingCursor(edit1, logic->Edit1.text);
    setTextKeepingCursor(edit2, logic->Edit2.text);
    progressBar1->setValue(logic->ProgressBar1.position);
    {
        // Filling the list must not look like the operator choosing a port.
        const QSignalBlocker blocker(comboBox1);
        const QStringList items = toQStringList(logic->ComboBox1.items);
        QStringList shown;
        for (int i = 0; i < comboBox1->count(); ++i)
            shown << comboBox1->itemText(i);
        // Refills only on a change, since clear resets the current index.
        if (shown != items) {
            comboBox1->clear();
            comboBox1->addItems(items);
        }
        // Still inside the blocker, so putting back the logic's index is not read as the
        // operator's choice; -1 shows no selection.
        comboBox1->setCurrentIndex(logic->ComboBox1.itemIndex);
    }
    QPalette colours = shape1->palette();
    colours.setColor(QPalette::Window, toQColor(logic->Shape1.brushColor));
    colours.setColor(QPalette::WindowText, Qt::black);
    shape1->setPalette(colours);
    // Stops the startup timer once the logic disables it; nothing here restarts it.
    if (!logic->TimerStartup.enabled)
        timerStartup->stop();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    // The logic may set canClose to false, and the window then stays open.
    logic->FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}
