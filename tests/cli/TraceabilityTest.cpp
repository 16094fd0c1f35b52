// quelt-fwupgrade update --confirm, --sha256 and the update record, and history.
#include "FwupgradeRun.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace cli_test;

namespace {

std::string imageFor(const std::string& model, size_t size)
{
    std::string image(size, '\x33');
    image.replace(size / 2, model.size(), model);
    return image;
}

// SHA-256 of imageFor("QBT2048CL", 4000), worked out apart from the program.
const std::string imageDigest = "b22ff3636058a647610c330af475c7af86d485294a7cec06caf9472de78ff9b8";

std::string portName(int index)
{
    return "LorvexSim#SimPort" + std::to_string(index) + "#Port" + std::to_string(index);
}

} // namespace

TEST(Confirm, EachOutcomeAfterTheRestartIsReportedAndRecordedWhileAnotherProcessAppendsToTheSameRecord)
{
    quelt_test::SimDir shared; // holds the record both processes append to
    const std::string record = shared.file("record.jsonl");

    quelt_test::SimDir four;
    four.install(quelt_test::kSimLibrary, quickSimulator + "ports=4\nmodel=QBT2048CL\n"
                                                 "[port0]\nfirmware_after_restart=2.0.0\n"
                                                 "[port1]\nserial=SN1\n"
                                                 "[port2]\nserial=SN2\nsilent_after_restart=1\n"
                                                 "[port3]\nserial=SN3\nserial_after_restart=SN4\n");
    four.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
    quelt_test::SimDir other;
    other.install(quelt_test::kSimLibrary, quickSimulator + "ports=2\nmodel=QBT2048CL\nserial=SN7\n[port1]\nserial=SN8\n");
    other.writeFile("fw.bin", imageFor("QBT2048CL", 4000));

    ProgramRun confirmed;
    ProgramRun beside;
    std::thread second(
        [&] { beside = runFwupgrade(other, "--all-ports update --record '" + record + "' fw.bin"); });
    confirmed = runFwupgrade(four, "--json --all-ports update --confirm --confirm-timeout 2 --record '" + record +
                                       "' fw.bin");
    second.join();

    EXPECT_EQ(confirmed.status, 7) << "unconfirmed is the worst outcome";
    std::map<int, nlohmann::json> confirms;
    std::map<int, nlohmann::json> results;
    for (const nlohmann::json& object : jsonLines(confirmed.out)) {
        if (object["type"] == "confirm")
            confirms[object["index"]] = object;
        if (object["type"] == "result" && object.contains("index"))
            results[object["index"]] = object;
    }
    ASSERT_EQ(confirms.size(), 4u);
    const struct {
        const char* before;
        const char* after; // nullptr: no answer
        const char* result;
        const char* status;
    } expected[] = {
        {"1.0.0", "2.0.0", "confirmed", "done, firmware 1.0.0 → 2.0.0"},
        {"1.0.0", "1.0.0", "confirmed", "done, firmware 1.0.0 → 1.0.0"},
        {"1.0.0", nullptr, "unconfirmed", "unconfirmed: no answer within 2 s of the restart"},
        {"1.0.0", "1.0.0", "unconfirmed", "unconfirmed: serial number SN4 is not SN3"},
    };
    for (int port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        const nlohmann::json& confirm = confirms[port];
        EXPECT_EQ(confirm["port"], portName(port));
        EXPECT_EQ(confirm["before"], expected[port].before);
        EXPECT_EQ(confirm["after"], expected[port].after ? nlohmann::json(expected[port].after) : nlohmann::json());
        EXPECT_EQ(confirm["result"], expected[port].result);
        EXPECT_EQ(confirm["ok"], std::string(expected[port].result) == "confirmed");
        EXPECT_EQ(results[port]["status"], expected[port].status);
        EXPECT_EQ(results[port]["image_sha256"], imageDigest);
    }

    EXPECT_EQ(beside.status, 0) << beside.err;
    // Six attempts from two processes: every line whole, none lost.
    std::map<std::string, nlohmann::json> bySerial;
    // The record is written byte for byte: its lines end in LF everywhere.
    for (const nlohmann::json& line : jsonLines(ownText(quelt_test::SimDir::readFile(record))))
        bySerial[line["serial"]] = line;
    ASSERT_EQ(bySerial.size(), 6u);
    const nlohmann::json& silent = bySerial["SN2"];
    EXPECT_EQ(silent["port"], portName(2));
    EXPECT_EQ(silent["model"], "QBT2048CL");
    EXPECT_EQ(silent["firmware_before"], "1.0.0");
    EXPECT_EQ(silent["firmware_after"], nullptr);
    EXPECT_EQ(silent["image"], "fw.bin");
    EXPECT_EQ(silent["image_size"], 4000);
    EXPECT_EQ(silent["image_sha256"], imageDigest);
    EXPECT_EQ(silent["status"], "done");
    EXPECT_EQ(silent["confirm"], "unconfirmed");
    for (const char* key : {"start", "end"})
        EXPECT_TRUE(std::regex_match(silent[key].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << silent[key];
    EXPECT_TRUE(silent["host"].is_string() && silent["user"].is_string());
    EXPECT_GT(silent["duration_seconds"].get<double>(), 10.0) << "the restart drain alone takes 10 s";
    EXPECT_EQ(bySerial["SN7"]["confirm"], "not asked");
    EXPECT_EQ(bySerial["SN8"]["status"], "done");
}

TEST(Confirm, AnUnexpectedVersionFailsAfterDoneAndTheDigestCanBeGivenInCapitals)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\nfirmware_after_restart=2.0.0\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
    std::string upper = imageDigest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const ProgramRun run = runFwupgrade(dir, "update --expect-version 2.1.0 --sha256 " + upper + " fw.bin");
    EXPECT_EQ(run.status, 8);
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "image fw.bin SHA-256 " + imageDigest);
    EXPECT_EQ(lines[lines.size() - 2], "done");
    EXPECT_EQ(lines.back(), "unexpected version: firmware 2.0.0 is not 2.1.0");
    EXPECT_EQ(run.err, ownText("unexpected version: firmware 2.0.0 is not 2.1.0\n"));
    EXPECT_TRUE(dir.hasImage(0));
}

TEST(Confirm, AWrongDigestOrAnUnwritableRecordIsRefusedBeforeAnyCameraIsOpened)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
    const std::string wrong(64, 'a');
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"update --sha256 " + wrong + " fw.bin", 9,
         "the image's SHA-256 is " + imageDigest + ", not the expected " + wrong + "; nothing was written"},
        {"--all-ports update --sha256 " + wrong + " missing.bin", 9,
         "the image's SHA-256 is unknown (unreadable), not the expected " + wrong + "; nothing was written"},
        {"update --record no-such-folder/record.jsonl fw.bin", 10,
         "the update record cannot be written: no-such-folder/record.jsonl"},
        {"update --sha256 12ab fw.bin", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = runFwupgrade(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, ownText(c.message + "\n"));
        }
    }
    EXPECT_TRUE(dir.calls().empty()) << "no port was opened";
}

TEST(Confirm, TheChecksumFileAndThePinAreCheckedByADryRunTooAndTheRecordMayNotBeTheImage)
{
    const std::string zeros(64, '0');
    const std::string other(64, 'b');
    const struct {
        const char* sums; // the checksum file fw.bin.sha256; nullptr: none
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {nullptr, "update --dry-run --sha256 " + zeros + " fw.bin", 9,
         "the image's SHA-256 is " + imageDigest + ", not the expected " + zeros + "; nothing was written"},
        {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb  fw.bin\n", "update fw.bin", 9,
         "the image's SHA-256 is " + imageDigest + ", not the " + other + " of fw.bin.sha256; nothing was written"},
        {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb *fw.bin\n",
         "--all-ports update --dry-run --sha256 " + imageDigest + " fw.bin", 9,
         "the image's SHA-256 is " + imageDigest + ", not the " + other + " of fw.bin.sha256; nothing was written"},
        {"not a checksum\n", "update fw.bin", 9,
         "fw.bin.sha256 is not a checksum file (64 hexadecimal digits, then the image's name); nothing was written"},
        {nullptr, "update --record fw.bin fw.bin", 10, "the update record cannot be the image itself: fw.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        quelt_test::SimDir dir;
        dir.install(quelt_test::kSimLibrary, quickSimulator + "ports=2\nmodel=QBT2048CL\n");
        dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
        if (c.sums)
            dir.writeFile("fw.bin.sha256", c.sums);
        const ProgramRun run = runFwupgrade(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, ownText(c.message + "\n"));
        EXPECT_TRUE(dir.calls().empty()) << "no port was opened";
        EXPECT_EQ(quelt_test::SimDir::readFile(dir.file("fw.bin")), imageFor("QBT2048CL", 4000));
    }
}

TEST(Confirm, ATimeoutForTheAnswerAsksForItAndAMatchingChecksumFileLetsTheUpdateRun)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\nfirmware_after_restart=2.0.0\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
    dir.writeFile("fw.bin.sha256", imageDigest + " *fw.bin\n");
    const ProgramRun run = runFwupgrade(dir, "update --confirm-timeout 5 fw.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "image fw.bin SHA-256 " + imageDigest);
    EXPECT_EQ(lines[lines.size() - 2], "done");
    EXPECT_EQ(lines.back(), "firmware 1.0.0 → 2.0.0");
    EXPECT_EQ(dir.image(0), imageFor("QBT2048CL", 4000));
}

TEST(History, ShowsTheRecordAsATableNewestLastFiltersBySerialAndPassesJsonThrough)
{
    quelt_test::SimDir dir;
    const std::string first = R"({"start":"2024-06-11T08:00:00Z","end":"2024-06-11T08:02:00Z","host":"h","user":"u",)"
                              R"("port":"P0","model":"QBT2048CL","serial":"SN1","firmware_before":"1.0.0",)"
                              R"("firmware_after":"2.0.0","image":"fw.bin","image_size":4000,)"
                              R"("image_sha256":"0123456789abcdef0123","status":"done","confirm":"confirmed",)"
                              R"("duration_seconds":120.0})";
    const std::string second = R"({"end":"2024-06-11T09:00:00Z","port":"P1","model":"QBT2048CL","serial":"SN2",)"
                               R"("firmware_before":"1.0.0","firmware_after":null,"status":"upload_failed",)"
                               R"("confirm":"not asked"})";
    dir.writeFile("record.jsonl", first + "\nnot a record\n" + second + "\n");

    const ProgramRun table = runFwupgrade(dir, "history record.jsonl");
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out,
              ownText("end                   port  model      serial  before  after  status         confirm    sha256\n"
                      "2024-06-11T08:02:00Z  P0    QBT2048CL  SN1     1.0.0   2.0.0  done           confirmed  0123456789ab\n"
                      "2024-06-11T09:00:00Z  P1    QBT2048CL  SN2     1.0.0          upload_failed  not asked  \n"));
    EXPECT_EQ(table.err, ownText("record.jsonl:2: not a record line, passed over\n"));

    const ProgramRun json = runFwupgrade(dir, "--json history --serial SN1 record.jsonl");
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, ownText(first + "\n"));

    dir.writeFile("LorvexQueltFirmwareUpgrade.ini", "[Record]\nFile=record.jsonl\n");
    const ProgramRun fromSettings = runFwupgrade(dir, "history --serial SN2");
    EXPECT_EQ(fromSettings.status, 0);
    EXPECT_EQ(linesOf(fromSettings.out).size(), 2u);

    const ProgramRun missing = runFwupgrade(dir, "history gone.jsonl");
    EXPECT_EQ(missing.status, 10);
    EXPECT_EQ(missing.err, ownText("the update record cannot be read: gone.jsonl\n"));
}
