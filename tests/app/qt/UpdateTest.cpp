// "..." and "Update": choosing the image, the camera test, the worker and the result.
#include "WindowFixture.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// Status colours as the tests expect them: white when nothing could start, yellow while busy,
// green on success and red on failure.
const QColor white(255, 255, 255);
const QColor yellow(255, 255, 0);
const QColor green(0, 255, 0);
const QColor red(255, 0, 0);

// Adds choosing a file and counting port openings to the window fixture.
class UpdateTest : public WindowTest {
protected:
    // Sets the path the recording dialogs will return, then presses the button that asks for the
    // file, so the window takes it through its own dialog path.
    void chooseFile(const std::string& path)
    {
        dialogs.chosenFile = path;
        clickButton("Button1");
    }

    // Counts the init operations in port 0's simulator log; a count taken before and after an
    // action shows whether that action opened the port.
    size_t portOpenings() const
    {
        size_t count = 0;
        for (const std::string& op : sim.ops(0))
            count += op == "init";
        return count;
    }
};

// The full success path: choosing the image, the camera check, the worker running to its end, then
// a green status, one info box, 100 % progress and the image byte-exact on the camera.
TEST_F(UpdateTest, AcceptedUpdateRunsToGreenAndDone)
{
    installCamera(std::string("model=") + servedModel + "\nserial=S9\nfirmware=1.2\ndevice_info=rev B\n");
    const std::string image = writeImage();
    startWindow();
    chooseFile(image);
    // The filter is a description and a pattern joined by a bar, with the default extension given
    // separately.
    EXPECT_EQ(dialogs.askedFilter, "bin-files|*.bin");
    EXPECT_EQ(dialogs.askedExtension, "*.bin");
    ASSERT_EQ(text("Edit1"), image);

    clickButton("Button2");
    // Pressing Update first checks the camera, filling the field including device_info, and turns
    // the status yellow before any tick has run.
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
    // The simulator's copy of what was written to port 0 must equal the file byte for byte.
    EXPECT_EQ(sim.image(0), quelt_test::SimDir::readFile(image));
}

// A model not served (a different name, or the served name with one character changed) and a
// silent camera are all refused before any job exists.
TEST_F(UpdateTest, CameraOutsideTheServedModelsIsRefused)
{
    for (const char* camera : {"model=LQ2048-CL\n", "model=ZT64000_CL\n", "camera=silent\n"}) {
        quelt_test::SimDir directory;
        // A fresh directory per camera, with discovery pointed at it.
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
        // The last port operation is a close, so the refused check leaves the port shut.
        EXPECT_EQ(directory.ops(0).back(), "close") << camera;
        window.reset();
    }
}

// An error reply from the camera refuses the update with the connection message in a red status,
// and no job is made.
TEST_F(UpdateTest, CameraErrorReplyRefusesTheUpdate)
{
    installCamera(std::string("model=") + servedModel + "\nerror.A4B0=always\n");
    startWindow();
    dialogs.shown.clear();
    clickButton("Button2");
    EXPECT_EQ(statusColour(), red);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "can not establish connection to camera");
    EXPECT_EQ(window->form().firmwareUpdate(), nullptr);
}

// An empty path and a path to a missing file both let the job start. The worker then fails to open
// the file, and the update ends red with file_open_failed.
TEST_F(UpdateTest, MissingImageEndsRedWithFileOpenFailed)
{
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

// While the worker waits at its first pause, Update and Check are ignored: the job stays the same,
// the port is not opened again and no more bytes are written. Closing is refused and the window
// stays shown, all without a box.
TEST_F(UpdateTest, WhileTheWorkerRunsUpdateCheckAndCloseAreRefused)
{
    installCamera(std::string("model=") + servedModel + "\n");
    startWindow();
    window->form().Edit1.text = writeImage().c_str();
    window->show();
    PauseGate::hold(); // the worker waits at its first pause

    clickButton("Button2");
    QueltFirmwareUpdate* job = window->form().firmwareUpdate();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(window->form().updateRunning());
    ASSERT_TRUE(PauseGate::waitUntilPaused());
    // A single Timer1 tick publishes where the worker stands: the init stage at 0.0%.
    window->runHandler([](TForm1& form) { form.Timer1Timer(); });
    EXPECT_EQ(text("Label1"), "init");
    EXPECT_EQ(text("Label4"), "0.0%");

    const size_t openings = portOpenings();
    const std::string written = sim.written(0);
    clickButton("Button2");
    clickButton("ButtonCheck");
    EXPECT_EQ(window->form().firmwareUpdate(), job);
    EXPECT_EQ(portOpenings(), openings);
    EXPECT_EQ(sim.written(0), written);
    // close() returns false because the close was refused.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(statusColour(), yellow);

    PauseGate::release();
    tickUntilUpdateEnds();
    EXPECT_EQ(statusColour(), green);
    // Once the job has ended, closing goes through.
    EXPECT_TRUE(window->close());
}

// The same record line and confirmation as the command line's, from the settings file.
TEST_F(UpdateTest, TheWindowRecordsEachUpdateAndWithConfirmShowsTheRestartedCamera)
{
    // One row per confirmation outcome, each case against a camera whose simulated behaviour after
    // the restart differs.
    const struct {
        const char* what;
        const char* camera;
        const char* settings;
        QColor colour;
        const char* message;
        const char* field; // after the update
        const char* confirm;
        const char* firmwareAfter; // nullptr: none in the record
    } cases[] = {
        {"confirmed", "firmware_after_restart=1.3\n",
         "[Record]\nFile=record.jsonl\n[Update]\nConfirm=TRUE\nConfirmTimeout=5\n", green, "done",
         "ZT64000-CL SN S9 Firmware 1.3", "confirmed", "1.3"},
        {"not asked", "firmware_after_restart=1.3\n", "[Record]\nFile=record.jsonl\n", green, "done",
         "ZT64000-CL SN S9 Firmware 1.2 rev B", "not asked", nullptr},
        {"silent after the restart", "silent_after_restart=1\n",
         "[Record]\nFile=record.jsonl\n[Update]\nConfirm=true\nConfirmTimeout=1\n", red,
         "unconfirmed: no answer within 1 s of the restart", "", "unconfirmed", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir directory;
        setenv("CLSERIALPATH", directory.path().c_str(), 1);
        directory.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "[port0]\nmodel=" + servedModel +
                                                       "\nserial=S9\nfirmware=1.2\ndevice_info=rev B\n" + c.camera);
        // Removing the record first leaves only this run's line in it, so the whole file parses as
        // one JSON object.
        std::remove("record.jsonl");
        writeSettings(c.settings);
        const std::string image = writeImage();
        startWindow();
        window->form().Edit1.text = image.c_str();
        dialogs.shown.clear();
        clickButton("Button2");
        tickUntilUpdateEnds();

        EXPECT_EQ(statusColour(), c.colour);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.message);
        // With confirmation, the field shows the restarted camera's firmware. Without it, the
        // field keeps the identity from before the update. An unanswered restart leaves it empty.
        EXPECT_EQ(text("Edit2"), c.field);
        EXPECT_EQ(directory.image(0), quelt_test::SimDir::readFile(image));
        const nlohmann::json line = nlohmann::json::parse(quelt_test::SimDir::readFile(sim.file("record.jsonl")));
        EXPECT_EQ(line["port"], "LorvexSim#SimPort0#Port0");
        EXPECT_EQ(line["serial"], "S9");
        EXPECT_EQ(line["firmware_before"], "1.2");
        // firmware_after is null unless a confirmation read it.
        EXPECT_EQ(line["firmware_after"], c.firmwareAfter ? nlohmann::json(c.firmwareAfter) : nlohmann::json());
        // The record's status stays done even when the confirmation fails; that failure shows only
        // in confirm, the message and the red status.
        EXPECT_EQ(line["status"], "done");
        EXPECT_EQ(line["confirm"], c.confirm);
        EXPECT_EQ(line["image"], image);
        EXPECT_EQ(line["image_size"], quelt_test::SimDir::readFile(image).size());
        // Only the digest's length is checked: 64 hexadecimal characters for SHA-256.
        EXPECT_EQ(line["image_sha256"].get<std::string>().size(), 64u);
        window.reset();
    }
}

// Three problems are errors before the port is opened or anything is written: a record in a folder
// that does not exist, a record path that is the image itself, and a checksum file beside the
// image naming another digest.
TEST_F(UpdateTest, AnUnwritableRecordOrADifferingChecksumFileIsAnErrorBeforeTheCameraIsTouched)
{
    installCamera(std::string("model=") + servedModel + "\n");
    const std::string image = writeImage();
    const std::string bytes = quelt_test::SimDir::readFile(image);
    const std::string other(64, 'b');
    const struct {
        const char* settings;
        std::string checksumFile; // "": none
        std::string message;
    } cases[] = {
        {"[Record]\nFile=no-such-folder/record.jsonl\n", "",
         "the update record cannot be written: no-such-folder/record.jsonl"},
        {"[Record]\nFile=image.bin\n", "", "the update record cannot be the image itself: image.bin"},
        {"", other + "  image.bin\n", "not the " + other + " of " + image + ".sha256; nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeSettings(c.settings);
        // Removes any checksum file left by the previous case.
        std::remove((image + ".sha256").c_str());
        // The checksum file sits beside the image under the image's name with .sha256 added.
        if (!c.checksumFile.empty())
            sim.writeFile("image.bin.sha256", c.checksumFile);
        startWindow();
        window->form().Edit1.text = image.c_str();
        dialogs.shown.clear();
        const size_t openings = portOpenings();
        clickButton("Button2");
        EXPECT_EQ(window->form().firmwareUpdate(), nullptr);
        EXPECT_EQ(statusColour(), red);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        // The shown text only has to contain the expected message.
        EXPECT_NE(dialogs.shown[0].text.find(c.message), std::string::npos) << dialogs.shown[0].text;
        EXPECT_EQ(dialogs.shown[0].title, "Error");
        EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Error);
        // No port opening and no image on the camera: the camera was never touched.
        EXPECT_EQ(portOpenings(), openings);
        EXPECT_FALSE(sim.hasImage(0));
        window.reset();
    }
    // The case that names the image as the record must not have appended a line to it.
    EXPECT_EQ(quelt_test::SimDir::readFile(image), bytes) << "nothing was appended to it";
}

// Update answers the way Check does when there is no grabber: once before the start-up timer and
// once with an empty port list. Each time it shows one error box, the status stays white and no
// job is made.
TEST_F(UpdateTest, UpdateWithoutAPortSaysNoGrabberAsCheckDoes)
{
    sim.install(quelt_test::kSimLibrary, std::string(fastSimulator) + "ports=0\n");
    openWindow();
    clickButton("Button2"); // before the start-up timer
    window->runHandler([](TForm1& form) { form.TimerStartupTimer(); });
    clickButton("Button2"); // with an empty port list

    EXPECT_EQ(statusColour(), white);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    for (const RecordingDialogs::Shown& box : dialogs.shown) {
        EXPECT_EQ(box.text, "no grabber available");
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.icon, DialogIcon::Error);
    }
    EXPECT_EQ(window->form().firmwareUpdate(), nullptr);
}

} // namespace
