// "..." and "Update": choosing the image, the camera test, the worker and the result.
#include "WindowFixture.h"

namespace {

// Compared against Shape1's Window colour: white untouched, yellow while the update runs, green
// once it is done, red when refused or failed.
const QColor white(255, 255, 255);
const QColor yellow(255, 255, 0);
const QColor green(0, 255, 0);
const QColor red(255, 0, 0);

class UpdateTest : public WindowTest {
protected:
    // The chosen path is set before the click, because Button1 opens the file dialog and
    // RecordingDialogs answers it with chosenFile.
    void chooseFile(const std::string& path)
    {
        dialogs.chosenFile = path;
        clickButton("Button1");
    }

    // Counts the "init" operations the simulator logged for port 0, one per opening of the port.
    size_t portOpenings() const
    {
        size_t count = 0;
        for (const std::string& op : sim.ops(0))
            count += op == "init";
        return count;
    }
};

TEST_F(UpdateTest, AcceptedUpdateRunsToGreenAndDone)
{
    // Edit2 is expected to join model, "SN" with serial, "Firmware" with version, and device_info,
    // in that order.
    installCamera(std::string("model=") + servedModel + "\nserial=S9\nfirmware=1.2\ndevice_info=rev B\n");
    const std::string image = writeImage();
    startWindow();
    chooseFile(image);
    EXPECT_EQ(dialogs.askedFilter, "bin-files|*.bin");
    EXPECT_EQ(dialogs.askedExtension, "*.bin");
    ASSERT_EQ(text("Edit1"), image);

    clickButton("Button2");
    EXPECT_EQ(text("Edit2"), "ZT64000-CL SN S9 Firmware 1.2 rev B");
    EXPECT_EQ(statusColour(), yellow);
    tickUntilUpdateEnds();

    EXPECT_EQ(statusColour(), green);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "done");
    EXPECT_EQ(dialogs.shown[0].title, "Info");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Information);
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_EQ(text("Label4"), "100.0%");
    EXPECT_EQ(text("Label1"), "done");
    // The bytes the simulated port 0 received must equal the whole image file.
    EXPECT_EQ(sim.image(0), quelt_test::SimDir::readFile(image));
}

TEST_F(UpdateTest, CameraOutsideTheServedModelsIsRefused)
{
    // Refused: a model of another family, the served model spelled with "_" for "-", and a camera
    // that does not answer.
    for (const char* camera : {"model=LQ2048-CL\n", "model=ZT64000_CL\n", "camera=silent\n"}) {
        quelt_test::SimDir directory;
        // Each camera gets its own simulator directory; the window is reset at the loop's end so
        // the next startWindow discovers the new one.
        setenv("CLSERIALPATH", directory.path().c_str(), 1);
        directory.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "[port0]\n" + camera);
        startWindow();
        dialogs.shown.clear();

        clickButton("Button2");

        EXPECT_EQ(statusColour(), red) << camera;
        ASSERT_EQ(dialogs.shown.size(), 1u) << camera;
        EXPECT_EQ(dialogs.shown[0].text, "no valid camera found") << camera;
        EXPECT_EQ(dialogs.shown[0].title, "Error") << camera;
        EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error) << camera;
        EXPECT_EQ(window->form().firmwareUpdate(), nullptr) << camera;
        // After refusing, the last operation on the port is its closing.
        EXPECT_EQ(directory.ops(0).back(), "close") << camera;
        window.reset();
    }
}

TEST_F(UpdateTest, CameraErrorReplyRefusesTheUpdate)
{
    // Every access to A4B0 gets an error reply, which the expected box calls a failed connection.
    installCamera(std::string("model=") + servedModel + "\nerror.A4B0=always\n");
    startWindow();
    dialogs.shown.clear();
    clickButton("Button2");
    EXPECT_EQ(statusColour(), red);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "can not establish connection to camera");
    EXPECT_EQ(window->form().firmwareUpdate(), nullptr);
}

TEST_F(UpdateTest, MissingImageEndsRedWithFileOpenFailed)
{
    // An empty path and a path to a file that does not exist; the job starts for both and fails in
    // the worker.
    for (const std::string& file : {std::string(), sim.file("no-such-image.bin")}) {
        quelt_test::SimDir directory;
        setenv("CLSERIALPATH", directory.path().c_str(), 1);
        directory.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "[port0]\nmodel=" + servedModel + "\n");
        startWindow();
        window->form().Edit1.text = file.c_str();
        dialogs.shown.clear();

        clickButton("Button2");
        ASSERT_NE(window->form().firmwareUpdate(), nullptr) << "the job starts anyway";
        tickUntilUpdateEnds();

        EXPECT_EQ(statusColour(), red) << file;
        ASSERT_EQ(dialogs.shown.size(), 1u) << file;
        EXPECT_EQ(dialogs.shown[0].text, "file_open_failed") << file;
        EXPECT_EQ(dialogs.shown[0].title, "Error") << file;
        EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error) << file;
        window.reset();
    }
}

TEST_F(UpdateTest, WhileTheWorkerRunsUpdateCheckAndCloseAreRefused)
{
    installCamera(std::string("model=") + servedModel + "\n");
    startWindow();
    window->form().Edit1.text = writeImage().c_str();
    window->show();
    // Held before the click so the worker stops at its first pause; waitUntilPaused then makes
    // sure it is stopped before the refusals are tried.
    PauseGate::hold(); // the worker waits at its first pause

    clickButton("Button2");
    QueltFirmwareUpdate* job = window->form().firmwareUpdate();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(window->form().updateRunning());
    ASSERT_TRUE(PauseGate::waitUntilPaused());
    // Timer1Timer is run by hand to show the progress state while the worker is held.
    window->runHandler([](TForm1& form) { form.Timer1Timer(); });
    EXPECT_EQ(text("Label1"), "init");
    EXPECT_EQ(text("Label4"), "0.0%");

    // Snapshots of port openings and bytes written; the repeated clicks below must leave both
    // unchanged and keep the same job.
    const size_t openings = portOpenings();
    const std::string written = sim.written(0);
    clickButton("Button2");
    clickButton("ButtonCheck");
    EXPECT_EQ(window->form().firmwareUpdate(), job);
    EXPECT_EQ(portOpenings(), openings);
    EXPECT_EQ(sim.written(0), written);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(statusColour(), yellow);

    // Released, the worker runs to the end, and closing is allowed again.
    PauseGate::release();
    tickUntilUpdateEnds();
    EXPECT_EQ(statusColour(), green);
    EXPECT_TRUE(window->close());
}

TEST_F(UpdateTest, UpdateWithoutAPortDoesNothing)
{
    // The simulator offers no ports, so discovery leaves the port list empty.
    sim.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "ports=0\n");
    openWindow();
    // Clicked both before the start-up timer and after it with no ports; neither starts a job,
    // shows a box or changes the colour.
    clickButton("Button2"); // before the start-up timer
    window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
    clickButton("Button2"); // with an empty port list

    EXPECT_EQ(statusColour(), white);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(window->form().firmwareUpdate(), nullptr);
}

} // namespace
