// quelt-fwupgrade, unchanged, reaching a camera on a serial line through
// clsertty.so: quelt-camsim serves the simulator's camera on a pty.
#include "FwupgradeRun.h"
#include "SerialLines.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace cli_test;
using namespace serial_test;

namespace {

// The simulator records each command it receives into camera.capture, the --capture file CamSim
// passes. This splits that record into one string per command line, in the order the commands
// arrived.
std::vector<std::string> capturedLines(const quelt_test::SimDir& dir)
{
    return commandLines(quelt_test::SimDir::readFile(dir.file("camera.capture")));
}

// Builds a deterministic image of the given size whose bytes vary with position, so a shifted or
// dropped byte shows up in a byte-for-byte comparison. For example, byte 7 is (7*131 + 1) & 0xFF =
// 150.
std::string firmwareImage(size_t size)
{
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    // Writes the model name the simulators are set to into the image at a third of its length, at
    // offset 1666 for 5000 bytes. For sizes under 13 the nine characters run past the end, and the
    // image grows beyond size.
    image.replace(size / 3, 9, "QBT2048CL");
    return image;
}

} // namespace

TEST(SerialLineProgram, ListsTheDevicesOfTheSettingsFileOrElseOfTheEnvironment)
{
    quelt_test::SimDir dir;
    // The sections are written port1 first, and the environment also names a device. The expected
    // output therefore shows the ports sorted by number and the settings file winning over the
    // variable.
    installClsertty(dir, "[port1]\ndevice=/dev/ttyUSB1\n[port0]\ndevice=/dev/ttyS0\nflow_control=rtscts\n");
    setenv("CLSERTTY_DEVICES", "/dev/ttyACM0", 1);
    const ProgramRun fromFile = runFwupgrade(dir, "ports");
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.out, "0: LorvexTTY#/dev/ttyS0#Port0\n1: LorvexTTY#/dev/ttyUSB1#Port1\n");
    EXPECT_EQ(fromFile.err, "");

    // Only the settings file is removed and the library link stays, so the next run falls back to
    // the variable.
    std::remove(dir.file("clsertty.ini").c_str());
    // Spaces around entries are dropped and the trailing empty entry adds no port, which leaves
    // two devices.
    setenv("CLSERTTY_DEVICES", "/dev/ttyACM0, /dev/ttyUSB0,", 1);
    const ProgramRun fromEnvironment = runFwupgrade(dir, "ports");
    // Unset right after the run, so that no later test in this process sees the variable, whatever
    // the expectations below report.
    unsetenv("CLSERTTY_DEVICES");
    EXPECT_EQ(fromEnvironment.status, 0);
    EXPECT_EQ(fromEnvironment.out, "0: LorvexTTY#/dev/ttyACM0#Port0\n1: LorvexTTY#/dev/ttyUSB0#Port1\n");
}

TEST(SerialLineProgram, ChecksTheCameraOnThePty)
{
    quelt_test::SimDir dir;
    // Starts the simulator, which serves the camera on a pty named by its first output line. That
    // device becomes port 0 of the library's settings.
    CamSim camera(dir, "model=QBT2048CL\nfirmware=2.1.0\nserial=SN42\n");
    installClsertty(dir, portSection(camera.device));
    // With --json every output line is a JSON object, and the result object is the last one.
    const ProgramRun run = runFwupgrade(dir, "--json check");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(jsonLines(run.out).back(), nlohmann::json::parse(R"({"type":"result","ok":true,"status":"done",
                                                    "model":"QBT2048CL","serial":"SN42","firmware":"2.1.0"})"));
}

// The sequence's real pauses make this take about 13 s.
TEST(SerialLineProgram, UpdatesTheCameraByteForByteAt115200Baud)
{
    quelt_test::SimDir dir;
    CamSim camera(dir, quickSimulator + "model=QBT2048CL\n");
    installClsertty(dir, portSection(camera.device));
    const std::string image = firmwareImage(5000);
    dir.writeFile("fw.bin", image);

    const ProgramRun run = runFwupgrade(dir, "update fw.bin");
    // The program's error output is appended to the message when the status check fails.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(linesOf(run.out).back(), "done");
    // CamSim sets image_file=camera.image, so the image the simulator saved can be compared with
    // the one that was sent.
    EXPECT_EQ(quelt_test::SimDir::readFile(dir.file("camera.image")), image);
    const std::vector<std::string> lines = capturedLines(dir);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "vc8f3") << "the camera was restarted last";
}

TEST(SerialLineProgram, WritesTheDefectPixelMapIntoTheCamerasRegisters)
{
    quelt_test::SimDir dir;
    CamSim camera(dir, quickSimulator + "model=QBT2048CL\n");
    installClsertty(dir, portSection(camera.device));
    // The two entries have different types, and the expected capture below shows them written to
    // different register addresses.
    dir.writeFile("map.txt", "10;20;1\n5;0;4\n");

    const ProgramRun run = runFwupgrade(dir, "defpix map.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "x: 10, y: 20, type: 1\nx: 5, y: 0, type: 4\nUpload done\n");
    EXPECT_EQ(capturedLines(dir),
              (std::vector<std::string>{"rvA490", "V10004018,0", "V10700010,0", "V10025000,14000A", "V10700180,5",
                                        "VBF00,1", "VBF04,1", "V10004038,0", "V10004038,1"}));
}

TEST(SerialLineProgram, ALinePulledMidUploadEndsTheUpdateWithItsFailureStatusAtOnce)
{
    quelt_test::SimDir dir;
    // The simulator's --hangup-after option makes it drop the line while the 20000-byte image is
    // still being sent.
    CamSim camera(dir, quickSimulator + "model=QBT2048CL\n", {"--hangup-after", "3000"});
    // With a log file named, the library's failure text goes to clsertty.log. That is why standard
    // error holds only the program's status word.
    installClsertty(dir, "[library]\nlog=clsertty.log\n" + portSection(camera.device));
    dir.writeFile("fw.bin", firmwareImage(20000));

    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = runFwupgrade(dir, "--json update fw.bin");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Exit status 5 and the status word upload_failed together identify a failed upload.
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, "upload_failed\n");
    const nlohmann::json result = jsonLines(run.out).back();
    EXPECT_EQ(result["status"], "upload_failed");
    EXPECT_EQ(result["ok"], false);
    // One second of start pause and the reads before the upload; a hang would be the test's time-out.
    EXPECT_LT(seconds, 10.0);
    const std::string log = quelt_test::SimDir::readFile(dir.file("clsertty.log"));
    // The log entry names the pty device before its reason.
    EXPECT_NE(log.find("clsertty: " + camera.device + ": "), std::string::npos);
    EXPECT_NE(log.find("failed, the device is gone: "), std::string::npos) << log;
    // A non-empty capture shows that the camera took commands before the line dropped.
    EXPECT_FALSE(quelt_test::SimDir::readFile(dir.file("camera.capture")).empty());
}

TEST(SerialLineProgram, ADeviceThatCannotBeOpenedIsNoConnectionAndTheLogSaysWhichAndWhy)
{
    quelt_test::SimDir dir;
    dir.writeFile("plain.txt", "not a terminal\n");
    Pty busy;
    // An exclusive lock held here makes the pty busy for the library. The expected reason quotes
    // the errno text for a refused non-blocking lock.
    const int holder = open(busy.device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << "another program holds this one";
    struct Case {
        std::string device;
        std::string reason;
    };
    // Each case fails at a different step: the path is missing, names a directory, is a regular
    // file that rejects terminal ioctls, or is the locked pty.
    for (const Case& c : {Case{dir.file("ttyGone"), "cannot open: No such file or directory"},
                          Case{dir.path(), "cannot open: Is a directory"},
                          Case{dir.file("plain.txt"), "not a serial device: Inappropriate ioctl for device"},
                          Case{busy.device, "in use by another program: Resource temporarily unavailable"}}) {
        SCOPED_TRACE(c.device);
        // create_symlink throws when the link already exists, so the previous case's link is
        // removed before installClsertty makes it again.
        std::remove(dir.file("clsertty.so").c_str());
        installClsertty(dir, portSection(c.device));
        const ProgramRun run = runFwupgrade(dir, "check");
        EXPECT_EQ(run.status, 3);
        // The library's message, naming the device and reason, comes first, followed by the
        // program's own connection failure. The run exits with status 3 and prints nothing on
        // standard output.
        EXPECT_EQ(run.err, "clsertty: " + c.device + ": " + c.reason + "\ncan not establish connection to camera\n");
        EXPECT_EQ(run.out, "");
    }
    // Closing the descriptor also releases the flock.
    close(holder);
}

TEST(SerialLineProgram, ItsOwnFilesAreTakenOnlyAsRegularFilesOfBoundedSize)
{
    // A refused settings file counts as none: the environment's devices are the ports.
    struct Case {
        const char* what;
        std::function<void(const quelt_test::SimDir&)> make;
        std::string reason;
        const char* ports;
    };
    // The listing expected when the refused settings file is ignored and CLSERTTY_DEVICES is used
    // instead.
    const std::string fromEnvironment = "0: LorvexTTY#/dev/ttyACM0#Port0\n";
    // The listing expected when the settings file is still read and only its log setting is
    // refused.
    const std::string fromFile = "0: LorvexTTY#/dev/ttyS0#Port0\n";
    const Case cases[] = {
        {"settings as a FIFO",
         [](const quelt_test::SimDir& dir) { ASSERT_EQ(mkfifo(dir.file("clsertty.ini").c_str(), 0600), 0); },
         "settings: %ini not read (no regular file)", "env"},
        {"settings linked to /dev/zero",
         [](const quelt_test::SimDir& dir) { std::filesystem::create_symlink("/dev/zero", dir.file("clsertty.ini")); },
         "settings: %ini not read (no regular file)", "env"},
        {"settings as a directory",
         [](const quelt_test::SimDir& dir) { std::filesystem::create_directory(dir.file("clsertty.ini")); },
         "settings: %ini not read (no regular file)", "env"},
        {"settings beyond a mebibyte",
         [](const quelt_test::SimDir& dir) {
             // The file's first lines are valid, but a mebibyte of ';' characters after them puts
             // it over the 1048576-byte limit, so none of it is used.
             dir.writeFile("clsertty.ini", "[port0]\ndevice=/dev/ttyS0\n" + std::string(1 << 20, ';') + "\n");
         },
         "settings: %ini not read (longer than 1048576 bytes)", "env"},
        {"log as a FIFO",
         [](const quelt_test::SimDir& dir) {
             // The log named here is a FIFO with no reader. The settings themselves are still
             // read, so the port comes from the file.
             ASSERT_EQ(mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
             dir.writeFile("clsertty.ini", "[library]\nlog=fifo.log\n[port0]\ndevice=/dev/ttyS0\n");
         },
         "log %dir/fifo.log not used (No such device or address); failures go to standard error", "file"},
        {"log as a directory",
         [](const quelt_test::SimDir& dir) {
             std::filesystem::create_directory(dir.file("folder.log"));
             dir.writeFile("clsertty.ini", "[library]\nlog=folder.log\n[port0]\ndevice=/dev/ttyS0\n");
         },
         "log %dir/folder.log not used (Is a directory); failures go to standard error", "file"},
    };
    // Set once for all cases, so that a refused settings file falls back to this single device.
    setenv("CLSERTTY_DEVICES", "/dev/ttyACM0", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh directory, since each make step creates clsertty.ini or a log
        // path that would collide with the previous case's.
        quelt_test::SimDir dir;
        // The link is made directly rather than through installClsertty, because make creates
        // clsertty.ini in its own form.
        std::filesystem::create_symlink(CLSERTTY_PATH, dir.file("clsertty.so"));
        c.make(dir);
        std::string expected = "clsertty: " + c.reason + "\n";
        // Fills the placeholders %ini and %dir with this case's paths. Only the first occurrence
        // of each mark is replaced, which covers every reason listed here.
        for (const auto& [mark, path] : {std::pair<std::string, std::string>{"%ini", dir.file("clsertty.ini")},
                                         std::pair<std::string, std::string>{"%dir", dir.path()}})
            if (expected.find(mark) != std::string::npos)
                expected.replace(expected.find(mark), mark.size(), path);
        const ProgramRun run = runFwupgrade(dir, "ports"); // hung, or grew without end, before
        EXPECT_EQ(run.status, 0);
        // The ports column of the case selects which of the two expected listings applies.
        EXPECT_EQ(run.out, std::string(c.ports) == "env" ? fromEnvironment : fromFile);
        EXPECT_EQ(run.err, expected);
    }
    unsetenv("CLSERTTY_DEVICES");
}
