// The window as built: every control of the table, read back from the live widgets.
#include "ControlTable.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace {

// Returns what a control shows: the text of a button or label, the content of an edit, or the
// current entry of a combo box. Any other widget, such as the progress bar or the frame, gives an
// empty string, so its row in the table must have the caption "".
QString captionOf(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* list = qobject_cast<QComboBox*>(widget))
        return list->currentText();
    return QString();
}

TEST_F(WindowTest, ControlsMatchTheTableAfterCreation)
{
    openWindow();
    const struct {
        const char* name;
        QRect geometry;
        const char* caption;
        bool visible;
        bool enabled;
        bool autoSize = false; // keeps its place, takes the size of its caption
    } table[] = {
        {"Label1", {16, 222, 409, 17}, "", true, true},
        {"ProgressBar1", {16, 184, 345, 17}, "", true, true},
        {"Edit1", {16, 80, 481, 21}, "", true, true},
        {"Button1", {504, 80, 25, 25}, "...", true, true},
        {"Button2", {456, 184, 75, 65}, "Update", true, true},
        {"ComboBox1", {16, 128, 305, 21}, "", true, true},
        {"Label2", {16, 64, 55, 13}, "Firmwarefile", true, true, true},
        {"Label3", {16, 168, 41, 13}, "Progress", true, true, true},
        {"Label4", {368, 184, 32, 13}, "", true, true, true},
        {"Edit2", {16, 24, 433, 21}, "", true, true},
        {"Label5", {16, 8, 36, 13}, "Camera", true, true, true},
        {"ButtonCheck", {456, 24, 75, 25}, "Check", true, true},
        {"Label6", {16, 112, 19, 13}, "Port", true, true, true},
        {"Shape1", {16, 208, 409, 41}, "", true, true},
        {"Button3", {456, 144, 75, 25}, "Console", true, false},
        {"ButtonDefpixMap", {456, 112, 75, 25}, "Defpix Map", false, true},
    };
    // Each row is checked on its own, and every failure message is tagged with the row's name so
    // the failing control can be found.
    for (const auto& row : table) {
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(row.name));
        // ASSERT ends the test at the first control that is not found, because the checks after it
        // would otherwise dereference null.
        ASSERT_NE(widget, nullptr) << row.name;
        // An auto-sized label only has to keep its top-left corner. Its width must reach its size
        // hint rather than equal the table. For example, "Label2" passes at any width of at least
        // its hint, not only at 55.
        if (row.autoSize) {
            EXPECT_EQ(widget->pos(), row.geometry.topLeft()) << row.name;
            EXPECT_GE(widget->width(), widget->sizeHint().width()) << row.name << " cuts its caption";
        } else {
            EXPECT_EQ(widget->geometry(), row.geometry) << row.name;
        }
        EXPECT_EQ(captionOf(widget).toStdString(), row.caption) << row.name;
        // isHidden reads the control's own hidden flag whether or not the window is shown.
        // isVisible would also need every ancestor to be visible. "ButtonDefpixMap" is the one row
        // expected hidden.
        EXPECT_EQ(!widget->isHidden(), row.visible) << row.name;
        EXPECT_EQ(widget->isEnabled(), row.enabled) << row.name;
    }
}

TEST_F(WindowTest, WindowFrameTimersAndStatusShape)
{
    openWindow();
    EXPECT_EQ(window->windowTitle(), "Lorvex Quelt Firmware Upgrade 1.1.0");
    // Equal minimum and maximum sizes fix the window at 549 by 270, so it cannot be resized.
    EXPECT_EQ(window->minimumSize(), QSize(549, 270));
    EXPECT_EQ(window->maximumSize(), QSize(549, 270));
    EXPECT_EQ(window->font().family(), "MS Sans Serif");
    EXPECT_EQ(window->font().pointSize(), 8);

    const struct {
        const char* name;
        int interval;
        bool singleShot;
    } timers[] = {{"Timer1", 250, false}, {"TimerStartup", 1000, true}};
    for (const auto& timer : timers) {
        auto* live = control<QTimer>(timer.name);
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->interval(), timer.interval) << timer.name;
        EXPECT_EQ(live->isSingleShot(), timer.singleShot) << timer.name;
        // Both timers must be running right after opening. A single-shot timer stops once it
        // fires, so an active "TimerStartup" has not fired yet.
        EXPECT_TRUE(live->isActive()) << timer.name;
    }

    EXPECT_EQ(statusColour(), QColor(255, 255, 255));
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->maximum(), 100);
    // The status text lies on top of the status colour.
    const QObjectList children = window->children();
    // Siblings are stacked in the order of the parent's children list, with later ones on top.
    // "Label1" must therefore come after "Shape1" in that list.
    EXPECT_GT(children.indexOf(control<QLabel>("Label1")), children.indexOf(control<QFrame>("Shape1")));
}

TEST_F(WindowTest, TabOrderFollowsTheTable)
{
    openWindow();
    const std::vector<std::string> order = {"ProgressBar1", "Edit1",       "Button1", "Button2",        "ComboBox1",
                                            "Edit2",        "ButtonCheck", "Button3", "ButtonDefpixMap"};
    std::vector<std::string> chain;
    QWidget* widget = control<QWidget>("ProgressBar1");
    // nextInFocusChain wraps around, so the walk is capped at 64 steps. A chain that never reaches
    // every listed name then ends instead of looping forever. Widgets not in the list, such as
    // labels, are skipped, so only the relative order of the listed controls is compared.
    for (size_t step = 0; step < 64 && chain.size() < order.size(); ++step, widget = widget->nextInFocusChain()) {
        const std::string name = widget->objectName().toStdString();
        if (std::find(order.begin(), order.end(), name) != order.end())
            chain.push_back(name);
    }
    // If "Edit2" came before "ComboBox1" in the chain, the collected names would be out of order
    // and would differ from the list.
    EXPECT_EQ(chain, order);
}

// At the device pixel ratio Qt's own scaling gives (CTest runs this at 2 as well) the table
// stays in logical pixels and every caption fits its control.
TEST_F(WindowTest, HighDpiScalingKeepsTheTableInLogicalPixelsAndNoCaptionIsCut)
{
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    // With no QT_SCALE_FACTOR set, the expected ratio is 1. Set to "2", it becomes 2.0.
    const qreal expectedRatio = factor ? std::atof(factor) : 1.0;
    openWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    EXPECT_DOUBLE_EQ(window->devicePixelRatio(), expectedRatio);
    // The window size is compared in logical pixels, so it is the same at every ratio.
    EXPECT_EQ(window->size(), QSize(mainFormLayout.width, mainFormLayout.height));
    // Drawn sharp: one device pixel per pixel of the scaled window.
    const QPixmap drawn = window->grab();
    // For the fixed 549 by 270 window, ratio 2 expects a grab of 1098 by 540 device pixels.
    EXPECT_EQ(drawn.size(), QSize(mainFormLayout.width, mainFormLayout.height) * expectedRatio);
    for (const ControlLayout& layout : mainFormLayout) {
        SCOPED_TRACE(layout.name);
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(layout.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->pos(), QPoint(layout.left, layout.top));
        // A label sized to its caption is measured by the caption check below.
        if (!layout.autoSize) {
            EXPECT_EQ(widget->size(), QSize(layout.width, layout.height));
        }
        const QString caption = captionOf(widget);
        // An empty caption cannot be cut, so the fit checks skip it.
        if (caption.isEmpty())
            continue;
        // The caption is measured in the control's own font against its contents rectangle, which
        // excludes the frame and margins. A caption wider or taller than that rectangle would be
        // cut.
        EXPECT_LE(widget->fontMetrics().horizontalAdvance(caption), widget->contentsRect().width())
            << caption.toStdString();
        EXPECT_LE(widget->fontMetrics().height(), widget->contentsRect().height()) << caption.toStdString();
    }
}

} // namespace
