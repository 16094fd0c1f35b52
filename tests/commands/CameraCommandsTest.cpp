/*
 * Exercises the camera commands against a simulated serial library that SimDir installs in a
 * temporary directory. check reads an identity, prepareUpdate reads it and hands back an update
 * job, and dryRunUpdate reads it and judges an image. Each test drives a ClSerialContainer built
 * from that directory, then inspects what the simulator recorded for port 0: the command lines
 * written, the port operations in order and the raw calls. Pure helpers are tested too: which
 * model names are served, how an identity becomes text, the message for each outcome and the
 * lookup of a port by position.
 */
#include "CameraCommands.h"

#include "SimDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns a String::String into std::string through c_str, so the expectations can compare plain
// text.
std::string text(const String::String& value)
{
    return value.c_str();
}

// The command lines the host sent on a port, without their line ends.
std::vector<std::string> commandLines(const std::string& written)
{
    // Splits the written bytes on CR LF. Text after the last CR LF, such as an unfinished command,
    // is dropped, so "rvA490\r\nrv" gives just {"rvA490"}.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = written.find("\r\n"); end != std::string::npos; end = written.find("\r\n", start)) {
        lines.push_back(written.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// True only when some operation was recorded and the last one was a close, so an empty list does
// not count as closed.
bool closedLast(const std::vector<std::string>& ops)
{
    return !ops.empty() && ops.back() == "close";
}

// True when a close appears anywhere, for commands that must leave the port open.
bool everClosed(const std::vector<std::string>& ops)
{
    return std::find(ops.begin(), ops.end(), "close") != ops.end();
}

// A Camera Link directory with the simulator and the container made from it.
class CameraOnSimulator : public ::testing::Test {
protected:
    // The ini text is appended to the timeout setting, and the container is built after the
    // install, so it finds the simulator's ports.
    void start(const std::string& ini)
    {
        // Short silent reads and refused writes keep failing cameras quick.
        dir.install(quelt_test::kSimLibrary, "timeout_scale=0.01\n" + ini);
        container = std::make_unique<ClSerialContainer>(String::String(dir.path().c_str()));
        ASSERT_GE(container->ports.count, 1);
    }

    // The command lines sent on port 0 since the directory was made.
    std::vector<std::string> sent() const { return commandLines(dir.written(0)); }

    quelt_test::SimDir dir;
    std::unique_ptr<ClSerialContainer> container;
};

// The reads that prepareUpdate and dryRunUpdate send, in this order and once each. check instead
// sends the first of them twice and skips the last.
const std::vector<std::string> identityReads = {"rvA490", "rvA4B0", "rvA500", "rvA470"};

} // namespace

// The base is the name up to the first "_". It must start with a served family and end in "cl" or
// "kvm", in any case. So "pio4096KVM_rev2" passes on "pio4096KVM", while "QBT2048-GIGE_CL" fails
// because its base ends in "GIGE". An empty name, or one that starts with "_", has an empty base.
TEST(ServedCameraModel, FamilyAtTheStartAndSuffixBeforeTheFirstUnderscore)
{
    const struct {
        const char* model;
        bool served;
    } cases[] = {
        {"vam1024kvm", true},        {"QBT2048CL", true},        // capitals in family and suffix
        {"ZT64000-Cl", true},        {"pio4096KVM_rev2", true},  // only the base before "_" counts
        {"qbt2048cl_gige_v2", true}, {"LQ2048-CL", false},       // suffix fine, family not listed
        {"xqbt2048cl", false},                                   // family must begin the name
        {"QBT2048-GIGE", false},     {"QBT2048-GIGE_CL", false}, // a later "_" part ending in cl does not count
        {"QBT2048CLX", false},       {"ZT_CL", false},           // base "zt" has no suffix
        {"_qbtcl", false},           {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isServedCameraModel(c.model), c.served) << c.model;
}

// checkText joins model, "SN", serial, "Firmware" and firmware with one blank each, and updateText
// adds a blank and the fourth field. The initialiser's order is model, firmware, serial, fourth.
// Empty fields leave double blanks and padded fields keep their blanks, as the second and third
// cases show.
TEST(CameraIdentityText, JoinsTheFieldsWithOneBlankAndTrimsNothing)
{
    const struct {
        CameraIdentity identity;
        const char* checkText;
        const char* updateText;
    } cases[] = {
        {{"QBT2048CL", "2.1.0", "SN42", "Quelt"},
         "QBT2048CL SN SN42 Firmware 2.1.0",
         "QBT2048CL SN SN42 Firmware 2.1.0 Quelt"},
        {{"QBT2048CL", "2.1.0", "", ""}, "QBT2048CL SN  Firmware 2.1.0", "QBT2048CL SN  Firmware 2.1.0 "},
        {{" ZT1CL ", "1.0 ", " 7", "x"}, " ZT1CL  SN  7 Firmware 1.0 ", " ZT1CL  SN  7 Firmware 1.0  x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.identity.checkText()), c.checkText);
        EXPECT_EQ(text(c.identity.updateText()), c.updateText);
    }
}

TEST(CameraCommandOutcome, EveryFailureCarriesTheWindowsText)
{
    EXPECT_STREQ(commandMessage(CommandOutcome::NoGrabber), "no grabber available");
    EXPECT_STREQ(commandMessage(CommandOutcome::NoCamera), "no camera found");
    EXPECT_STREQ(commandMessage(CommandOutcome::NoConnection), "can not establish connection to camera");
    EXPECT_STREQ(commandMessage(CommandOutcome::NoValidCamera), "no valid camera found");
}

// Three ways to have no usable port: a null container, a container whose directory holds no
// simulator, and a position outside 0 to count - 1. Each gives NoGrabber, and prepareUpdate leaves
// the job pointer null.
TEST(CameraCommandPort, NoContainerNoPortsOrAPositionOutsideTheListIsNoGrabber)
{
    quelt_test::SimDir empty;
    ClSerialContainer none(String::String(empty.path().c_str()));
    ASSERT_EQ(none.ports.count, 0);
    CameraIdentity identity;
    QueltFirmwareUpdate* job = nullptr;
    EXPECT_EQ(CameraCommands::check(nullptr, 0, identity), CommandOutcome::NoGrabber);
    EXPECT_EQ(CameraCommands::check(&none, 0, identity), CommandOutcome::NoGrabber);
    EXPECT_EQ(CameraCommands::prepareUpdate(&none, 0, "fw.bin", nullptr, identity, job), CommandOutcome::NoGrabber);
    EXPECT_EQ(job, nullptr);

    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, "ports=2\n");
    ClSerialContainer two(String::String(dir.path().c_str()));
    ASSERT_EQ(two.ports.count, 2);
    EXPECT_EQ(portAt(&two, 1), two.ports.items[1]);
    // portAt is bounded on both sides: 2 is one past the last of two ports, and -1 lies below the
    // first.
    EXPECT_EQ(portAt(&two, 2), nullptr);
    EXPECT_EQ(portAt(&two, -1), nullptr);
    EXPECT_EQ(CameraCommands::check(&two, 2, identity), CommandOutcome::NoGrabber);
    // calls() lists every library call the simulator saw, so an empty list shows that the failed
    // command never opened a port.
    EXPECT_TRUE(dir.calls().empty()) << "no port may be touched";
}

TEST_F(CameraOnSimulator, CheckReadsTheModelTwiceThenFirmwareAndSerialAndCloses)
{
    start("model=QBT2048CL\nfirmware=2.1.0\nserial=SN42\n");
    CameraIdentity identity;
    ASSERT_EQ(CameraCommands::check(container.get(), 0, identity), CommandOutcome::Done);
    EXPECT_EQ(text(identity.checkText()), "QBT2048CL SN SN42 Firmware 2.1.0");
    // The model is read twice before the firmware and the serial, because the first reply may be
    // an error, as a test below shows.
    EXPECT_EQ(sent(), (std::vector<std::string>{"rvA490", "rvA490", "rvA4B0", "rvA500"}));
    const std::vector<std::string> ops = dir.ops(0);
    ASSERT_GE(ops.size(), 3u);
    // The third port operation sets the baud rate, and the test pins the code that call carries.
    EXPECT_EQ(ops[2], "baud");
    EXPECT_EQ(dir.calls()[2].code, 16u);
    // check closes the port once it has the identity.
    EXPECT_TRUE(closedLast(ops));
}

// check accepts any model; only the update commands refuse unserved ones.
TEST_F(CameraOnSimulator, CheckShowsAnyCameraModelNotOnlyServedOnes)
{
    start("model=LQ2048-CL\n");
    CameraIdentity identity;
    EXPECT_EQ(CameraCommands::check(container.get(), 0, identity), CommandOutcome::Done);
    EXPECT_EQ(text(identity.modelName), "LQ2048-CL");
}

TEST_F(CameraOnSimulator, CheckIgnoresAnErrorReplyOnTheFirstModelReadOnly)
{
    // error.A490=first makes the simulator answer only the first model read with an error, so the
    // second read's answer is used. When every model read errors, the result is NoConnection
    // instead, as in the faults below.
    start("model=QBT2048CL\nerror.A490=first\n");
    CameraIdentity identity;
    EXPECT_EQ(CameraCommands::check(container.get(), 0, identity), CommandOutcome::Done);
    EXPECT_EQ(text(identity.modelName), "QBT2048CL");
}

TEST_F(CameraOnSimulator, CheckOfASilentCameraIsNoCameraAndClosesThePort)
{
    // A camera that never answers gives NoCamera after the two model reads. The identity keeps its
    // earlier model, so a failed check does not clear it.
    start("camera=silent\n");
    CameraIdentity identity;
    identity.modelName = "earlier";
    EXPECT_EQ(CameraCommands::check(container.get(), 0, identity), CommandOutcome::NoCamera);
    EXPECT_EQ(text(identity.modelName), "earlier");
    EXPECT_EQ(sent(), (std::vector<std::string>{"rvA490", "rvA490"}));
    EXPECT_TRUE(closedLast(dir.ops(0)));
}

// Port and protocol failures end both commands at once and leave the port as it is.
struct ConnectionFault {
    // The name also names the test instance, through the generator at the end of
    // INSTANTIATE_TEST_SUITE_P, and ini is appended to the camera's settings.
    const char* name;
    const char* ini;
    // Makes gtest print a fault by its name rather than by its bytes.
    friend void PrintTo(const ConnectionFault& fault, std::ostream* out) { *out << fault.name; }
};

class ConnectionFailure : public CameraOnSimulator, public ::testing::WithParamInterface<ConnectionFault> {
protected:
    // The port operations since `from`, without the close that every open does first.
    std::vector<std::string> opsOfOneCommand(size_t from) const
    {
        // from is the number of operations recorded before this command began, so the erase keeps
        // only this command's. One leading close is dropped because each open starts with one.
        std::vector<std::string> ops = dir.ops(0);
        ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(from));
        if (!ops.empty() && ops.front() == "close")
            ops.erase(ops.begin());
        return ops;
    }
};

// A connection fault makes both commands return NoConnection, with no close of the port, the job
// pointer still null and the identity's model as it was. The update's operations are counted from
// where the check's ended, since both commands use port 0.
TEST_P(ConnectionFailure, EndsCheckAndUpdateWithoutClosingThePortOrTouchingTheIdentity)
{
    start(std::string("model=QBT2048CL\n") + GetParam().ini);
    CameraIdentity identity;
    identity.modelName = "earlier";
    EXPECT_EQ(CameraCommands::check(container.get(), 0, identity), CommandOutcome::NoConnection);
    EXPECT_FALSE(everClosed(dir.ops(0)));
    const size_t opsOfCheck = dir.ops(0).size();

    QueltFirmwareUpdate* job = nullptr;
    EXPECT_EQ(CameraCommands::prepareUpdate(container.get(), 0, "fw.bin", nullptr, identity, job),
              CommandOutcome::NoConnection);
    EXPECT_EQ(job, nullptr);
    EXPECT_FALSE(everClosed(opsOfOneCommand(opsOfCheck)));
    EXPECT_EQ(text(identity.modelName), "earlier");
}

// Each setting makes its fault happen on every attempt ("all" or "always"), so no repeated read or
// write gets past it. The lambda names each instance by its fault.
INSTANTIATE_TEST_SUITE_P(Faults, ConnectionFailure,
                         ::testing::Values(ConnectionFault{"OpenRefused", "init_fail_at=all\n"},
                                           ConnectionFault{"BaudRefused", "baud_fail_at=all\n"},
                                           ConnectionFault{"FlushRefused", "flush_fail_at=all\n"},
                                           ConnectionFault{"BytesRefused", "write_refuse_at=all\n"},
                                           ConnectionFault{"ErrorReplyOnEveryModelRead", "error.A490=always\n"},
                                           ConnectionFault{"ErrorReplyOnFirmware", "error.A4B0=always\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// prepareUpdate hands back a new job that the caller owns, here wrapped in a unique_ptr. The job
// is idle at 0 progress, and the port stays open for it.
TEST_F(CameraOnSimulator, PrepareUpdateReadsTheIdentityLogsTheModelAndLeavesThePortOpenForTheJob)
{
    start("model=PIO4096KVM_T7\nfirmware=3.0\nserial=SN7\ndevice_info=mono\n");
    CameraIdentity identity;
    QueltFirmwareUpdate* created = nullptr;
    ASSERT_EQ(CameraCommands::prepareUpdate(container.get(), 0, "fw.bin", nullptr, identity, created),
              CommandOutcome::Done);
    const std::unique_ptr<QueltFirmwareUpdate> job(created);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getStatus(), UpdateStatusCode::Idle);
    EXPECT_EQ(job->getProgress(), 0.0);
    // The fourth field is the device_info of the simulator settings, which only the update's
    // identity reads pick up.
    EXPECT_EQ(text(identity.updateText()), "PIO4096KVM_T7 SN SN7 Firmware 3.0 mono");
    EXPECT_EQ(sent(), identityReads);
    EXPECT_FALSE(everClosed(dir.ops(0)));
    // readFile is given a name without a directory, so the log is looked for in the working
    // directory. It must carry an INFO line with the model.
    const std::string log = quelt_test::SimDir::readFile("LorvexQueltFirmwareUpgrade.log");
    EXPECT_NE(log.find(" INFO DFormMain TForm1::Button2Click : PIO4096KVM_T7\r\n"), std::string::npos);
}

TEST_F(CameraOnSimulator, PrepareUpdateRefusesAnUnservedOrSilentCameraAfterTheModelReadAndClosesThePort)
{
    // Each camera gets its own directory and container, so port 0's written text holds only this
    // command. Both unserved models and a silent camera give NoValidCamera after one model read,
    // with a null job and a closed port; for check, the silent camera is NoCamera instead.
    for (const char* camera : {"model=LQ2048-CL\n", "model=QBT2048-GIGE_CL\n", "camera=silent\n"}) {
        SCOPED_TRACE(camera);
        quelt_test::SimDir own;
        own.install(quelt_test::kSimLibrary, std::string("timeout_scale=0.01\n") + camera);
        ClSerialContainer serial(String::String(own.path().c_str()));
        CameraIdentity identity;
        QueltFirmwareUpdate* job = nullptr;
        EXPECT_EQ(CameraCommands::prepareUpdate(&serial, 0, "fw.bin", nullptr, identity, job),
                  CommandOutcome::NoValidCamera);
        EXPECT_EQ(job, nullptr);
        EXPECT_EQ(commandLines(own.written(0)), std::vector<std::string>{"rvA490"});
        EXPECT_TRUE(closedLast(own.ops(0)));
    }
}

TEST_F(CameraOnSimulator, DryRunChecksTheImageSendingOnlyTheIdentityReadsAndClosesThePort)
{
    start("model=QBT2048CL\n");
    // fw.bin starts with two zero bytes and names the camera's model. secondary.bin and other.bin
    // hold the same bytes yet fit differently, so the fit depends on more than the content.
    dir.writeFile("fw.bin", std::string(2, '\0') + "header QBT2048CL body");
    dir.writeFile("other.bin", "an image for another camera");
    dir.writeFile("secondary.bin", "an image for another camera");
    const struct {
        std::string file;
        QueltFirmwareUpdate::ImageFit fit;
        const char* text;
    } cases[] = {
        {dir.file("fw.bin"), QueltFirmwareUpdate::ImageFit::Primary, "primary"},
        {dir.file("secondary.bin"), QueltFirmwareUpdate::ImageFit::Secondary, "secondary"},
        {dir.file("other.bin"), QueltFirmwareUpdate::ImageFit::Refused, "invalid_file"},
        {dir.file("missing.bin"), QueltFirmwareUpdate::ImageFit::Unreadable, "file_open_failed"},
    };
    size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CameraIdentity identity;
        // fit starts as Primary each time, so the Secondary, Refused and Unreadable results must
        // come from the call.
        QueltFirmwareUpdate::ImageFit fit = QueltFirmwareUpdate::ImageFit::Primary;
        // The image is read here, before the call. A missing file still gives Done, with the
        // failure carried in fit.
        ASSERT_EQ(CameraCommands::dryRunUpdate(container.get(), 0, c.file.c_str(), FirmwareImage::read(c.file.c_str()),
                                               identity, fit),
                  CommandOutcome::Done);
        EXPECT_EQ(fit, c.fit);
        EXPECT_STREQ(imageFitText(fit), c.text);
        // Port 0's written lines build up over the runs, so after n runs the expected list is the
        // four identity reads n times over.
        ++runs;
        std::vector<std::string> expected;
        for (size_t i = 0; i < runs; ++i)
            expected.insert(expected.end(), identityReads.begin(), identityReads.end());
        EXPECT_EQ(sent(), expected);
        EXPECT_TRUE(closedLast(dir.ops(0)));
    }
}

TEST_F(CameraOnSimulator, DryRunOfARefusedCameraStopsBeforeTheImage)
{
    start("model=LQ2048-CL\n");
    CameraIdentity identity;
    QueltFirmwareUpdate::ImageFit fit = QueltFirmwareUpdate::ImageFit::Primary;
    // The image pointer is null and the path is never read, yet the refused model gives
    // NoValidCamera, and fit keeps its starting value.
    EXPECT_EQ(CameraCommands::dryRunUpdate(container.get(), 0, "fw.bin", nullptr, identity, fit),
              CommandOutcome::NoValidCamera);
    EXPECT_EQ(fit, QueltFirmwareUpdate::ImageFit::Primary) << "left as it was";
}
