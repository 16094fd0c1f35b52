// quelt-fwupgrade update --confirm, --sha256 and the update record, and history.
#include "FwupgradeRun.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <numeric>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace cli_test;

namespace {

using quelt_test::imageDigest;
using quelt_test::imageFor;

// Seconds since 1970 of a record time "YYYY-MM-DDTHH:MM:SSZ", from the days of the civil calendar.
int64_t recordSeconds(const std::string& text)
{
    // Converts the date part to a day count from the civil calendar and adds the clock part.
    // Worked for "1970-01-01T00:00:00Z": January moves the year to 1969, era 4, yearOfEra 369,
    // dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 gives day 0, so 0 seconds.
    int64_t year = std::stoi(text.substr(0, 4));
    const int64_t month = std::stoi(text.substr(5, 2));
    const int64_t day = std::stoi(text.substr(8, 2));
    // Counts January and February as months of the previous year, so each year runs from March and
    // a leap day falls at its very end.
    year -= month <= 2;
    // Rounds down for negative years, so an era is always a whole 400-year block starting on or
    // before the year.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Maps March to 0 through February to 11; (153 * m + 2) / 5 is the number of days before that
    // month, e.g. April (m = 1) gives 155 / 5 = 31.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day count of 1970-01-01 on this March-based scale, so subtracting it makes
    // that date day 0.
    const int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60 +
           std::stoi(text.substr(17, 2));
}

// Builds the expected port name for an index, e.g. 2 gives "LorvexSim#SimPort2#Port2", as compared
// against confirm lines and record attempts.
std::string portName(int index)
{
    return "LorvexSim#SimPort" + std::to_string(index) + "#Port" + std::to_string(index);
}

} // namespace

TEST(Confirm, EachOutcomeAfterTheRestartIsReportedAndRecordedWhileAnotherProcessAppendsToTheSameRecord)
{
    quelt_test::SimDir shared; // holds the record all processes append to
    const std::string record = shared.file("record.jsonl");

    // Five ports, one outcome each: port0 changes version, port1 keeps it, port2 never answers,
    // port3 changes serial and port4 changes model. Port0 sets no serial, so its record attempt is
    // looked up as SN000001 below.
    quelt_test::SimDir five;
    five.install(quelt_test::kSimLibrary, quickSimulator + "ports=5\nmodel=QBT2048CL\n"
                                                           "[port0]\nfirmware_after_restart=2.0.0\n"
                                                           "[port1]\nserial=SN1\n"
                                                           "[port2]\nserial=SN2\nsilent_after_restart=1\n"
                                                           "[port3]\nserial=SN3\nserial_after_restart=SN4\n"
                                                           "[port4]\nserial=SN5\nmodel_after_restart=QBT4096CL\n");
    five.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
    // A second, two-port simulator updated without --confirm, so both of its attempts record "not
    // asked".
    quelt_test::SimDir other;
    other.install(quelt_test::kSimLibrary,
                  quickSimulator + "ports=2\nmodel=QBT2048CL\nserial=SN7\n[port1]\nserial=SN8\n");
    other.writeFile("fw.bin", imageFor("QBT2048CL", 4000));

    // This process appends numbered lines for as long as both programs run, so that
    // every line of theirs goes in while another writer is at work on the file.
    std::atomic<bool> programsRunning{true};
    // Written by the appender thread, and by this thread only after the join below, so the two
    // never touch it at once.
    int appended = 0;
    const auto appendNext = [&] {
        platform::appendToFile(record, "{\"appended\":" + std::to_string(appended++) + "}\n");
    };
    std::thread appender([&] {
        while (programsRunning) {
            appendNext();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ProgramRun confirmed;
    ProgramRun beside;
    // Runs the second program concurrently with the confirmed run, so two programs and the
    // appender all write to the same record.
    std::thread second([&] { beside = runFwupgrade(other, "--all-ports update --record '" + record + "' fw.bin"); });
    // Times only the confirmed run, which the drain and timeout bounds below apply to.
    const auto started = std::chrono::steady_clock::now();
    confirmed =
        runFwupgrade(five, "--json --all-ports update --confirm --confirm-timeout 2 --record '" + record + "' fw.bin");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The second program is joined before the appender is stopped, so the appender stays active
    // while either program may still be writing.
    second.join();
    programsRunning = false;
    appender.join();
    appendNext(); // a line after the programs' last, however the appender's pauses fell

    EXPECT_EQ(confirmed.status, 7) << "unconfirmed is the worst outcome";
    std::map<int, nlohmann::json> confirms;
    std::map<int, nlohmann::json> results;
    // Keys confirm and result lines by port index; a result line without an index is not a
    // per-port line and is passed over.
    for (const nlohmann::json& object : jsonLines(confirmed.out)) {
        if (object["type"] == "confirm")
            confirms[object["index"]] = object;
        if (object["type"] == "result" && object.contains("index"))
            results[object["index"]] = object;
    }
    // One confirm line per port is required before the per-port table is indexed.
    ASSERT_EQ(confirms.size(), 5u);
    // Rows are in port order. Port1 gets "confirmed" although its version does not change, and
    // port3 and port4 answer with version 1.0.0 yet stay unconfirmed because their identity
    // differs.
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
        {"1.0.0", "1.0.0", "unconfirmed", "unconfirmed: model QBT4096CL is not QBT2048CL"},
    };
    for (int port = 0; port < 5; ++port) {
        SCOPED_TRACE(port);
        const nlohmann::json& confirm = confirms[port];
        EXPECT_EQ(confirm["port"], portName(port));
        EXPECT_EQ(confirm["before"], expected[port].before);
        // A null "after" means no answer and must appear as JSON null, not as a missing string.
        EXPECT_EQ(confirm["after"], expected[port].after ? nlohmann::json(expected[port].after) : nlohmann::json());
        EXPECT_EQ(confirm["result"], expected[port].result);
        // ok is true only for a "confirmed" result.
        EXPECT_EQ(confirm["ok"], std::string(expected[port].result) == "confirmed");
        EXPECT_EQ(results[port]["status"], expected[port].status);
        EXPECT_EQ(results[port]["image_sha256"], imageDigest);
    }

    // The silent camera is asked until the deadline, once a second: two or three
    // identities (each a model read retried once) and no more, and the run ends soon after.
    const std::vector<std::string> sent = commandLines(five.written(2));
    // Reads the commands sent to port 2, the silent port, and counts only from the first "vc8f3"
    // onwards.
    const auto restart = std::find(sent.begin(), sent.end(), "vc8f3");
    ASSERT_NE(restart, sent.end());
    const auto modelReads = std::count(restart, sent.end(), "rvA490");
    EXPECT_GE(modelReads, 2 * 2);
    EXPECT_LE(modelReads, 2 * 3);
    EXPECT_GE(seconds, 10.0 + 2.0) << "the restart drain, then the confirmation's time-out";
    EXPECT_LT(seconds, 10.0 + 2.0 + 10.0) << "the confirmation waits for its time-out, not ten times as long";

    EXPECT_EQ(beside.status, 0) << beside.err;
    // Seven attempts from two programs and every line of the third writer: every line
    // whole and there once, none lost, the programs' lines among the other writer's.
    // The record is written byte for byte: its lines end in LF everywhere.
    const std::vector<nlohmann::json> lines = jsonLines(ownText(quelt_test::SimDir::readFile(record)));
    // Separates the appender's numbered lines, keeping their order, from the positions of the
    // programs' attempt lines.
    std::vector<int> appendedOrder;
    std::vector<size_t> attemptAt;
    for (size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].contains("appended"))
            appendedOrder.push_back(lines[at]["appended"]);
        else
            attemptAt.push_back(at);
    }
    std::vector<int> everyAppended(static_cast<size_t>(appended));
    std::iota(everyAppended.begin(), everyAppended.end(), 0);
    // The appended numbers must be exactly 0 to appended-1 in order, so no line of the appender's
    // was lost, doubled or reordered.
    EXPECT_EQ(appendedOrder, everyAppended);
    ASSERT_EQ(attemptAt.size(), 7u);
    // At least one appended line comes before the first attempt and, thanks to the final append,
    // at least one after the last.
    EXPECT_GT(attemptAt.front(), 0u);
    EXPECT_LT(attemptAt.back() + 1, lines.size());
    // Expects exactly one attempt with the serial and returns it, or a null object if there is
    // none.
    const auto attemptOf = [&](const std::string& serial) {
        EXPECT_EQ(
            std::count_if(attemptAt.begin(), attemptAt.end(), [&](size_t at) { return lines[at]["serial"] == serial; }),
            1)
            << serial;
        for (const size_t at : attemptAt)
            if (lines[at]["serial"] == serial)
                return lines[at];
        return nlohmann::json();
    };
    // These five, together with SN2 and SN8 below, make the seven attempts. Port3 is recorded
    // under its serial before the restart, SN3.
    for (const char* serial : {"SN000001", "SN1", "SN3", "SN5", "SN7"})
        attemptOf(serial);
    const nlohmann::json silent = attemptOf("SN2");
    EXPECT_EQ(silent["port"], portName(2));
    EXPECT_EQ(silent["model"], "QBT2048CL");
    EXPECT_EQ(silent["firmware_before"], "1.0.0");
    // The silent port gave no version after the restart, so it is null.
    EXPECT_EQ(silent["firmware_after"], nullptr);
    EXPECT_EQ(silent["image"], "fw.bin");
    EXPECT_EQ(silent["image_size"], 4000);
    EXPECT_EQ(silent["image_sha256"], imageDigest);
    // The status stays "done" because the upload itself finished; only the confirmation failed.
    EXPECT_EQ(silent["status"], "done");
    EXPECT_EQ(silent["confirm"], "unconfirmed");
    for (const char* key : {"start", "end"})
        EXPECT_TRUE(std::regex_match(silent[key].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << silent[key];
    EXPECT_TRUE(silent["host"].is_string() && silent["user"].is_string());
    const double duration = silent["duration_seconds"].get<double>();
    // The message gives the reason for the lower bound; the upper bound comes from the time span
    // check below.
    EXPECT_GT(duration, 10.0) << "the restart drain alone takes 10 s";
    // Whole seconds at both ends: the span is the duration give or take one.
    const int64_t span =
        recordSeconds(silent["end"].get<std::string>()) - recordSeconds(silent["start"].get<std::string>());
    EXPECT_GE(static_cast<double>(span), duration - 1.0) << silent;
    EXPECT_LE(static_cast<double>(span), duration + 1.0) << silent;
    // The second program ran without --confirm.
    EXPECT_EQ(attemptOf("SN7")["confirm"], "not asked");
    EXPECT_EQ(attemptOf("SN8")["status"], "done");
}

// The upload finishes and prints "done", and only then does the version check fail with status 8.
// A digest given in capitals is accepted.
TEST(Confirm, AnUnexpectedVersionFailsAfterDoneAndTheDigestCanBeGivenInCapitals)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\nfirmware_after_restart=2.0.0\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
    std::string upper = imageDigest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // The digest is converted to capitals above, yet the line echoed at index 1 must show
    // imageDigest as it stands.
    const ProgramRun run = runFwupgrade(dir, "update --expect-version 2.1.0 --sha256 " + upper + " fw.bin");
    EXPECT_EQ(run.status, 8);
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "image fw.bin SHA-256 " + imageDigest);
    EXPECT_EQ(lines[lines.size() - 2], "done");
    EXPECT_EQ(lines.back(), "unexpected version: firmware 2.0.0 is not 2.1.0");
    EXPECT_EQ(run.err, ownText("unexpected version: firmware 2.0.0 is not 2.1.0\n"));
    // The image remains written on port 0 even though the run fails.
    EXPECT_TRUE(dir.hasImage(0));
}

// Every case must stop before any port is opened: a digest mismatch, an unreadable image, a record
// in a missing folder, and a digest too short to be one.
TEST(Confirm, AWrongDigestOrAnUnwritableRecordIsRefusedBeforeAnyCameraIsOpened)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 4000));
    // 64 characters, the length of a SHA-256 in hex, so this case is refused for a mismatch and
    // not for its form.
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
        // The short-digest case checks only its status, 1, and not the text on stderr.
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, ownText(c.message + "\n"));
        }
    }
    // The directory is shared by all four cases, so this checks that no case made any call.
    EXPECT_TRUE(dir.calls().empty()) << "no port was opened";
}

// Each case gets a fresh directory. A checksum file may mark the name with two spaces or with "*",
// and it is checked even when --sha256 matches, as in the third case, and on a dry run.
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
        // Every refused case must leave the image file byte for byte as it was written.
        EXPECT_EQ(quelt_test::SimDir::readFile(dir.file("fw.bin")), imageFor("QBT2048CL", 4000));
    }
}

// --confirm-timeout without --confirm still asks for the answer, and the output ends with the
// version change. A checksum file whose digest matches, with the "*" marker, lets the update go
// ahead.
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

// The second record has no start, host or image fields, and its null firmware_after prints as an
// empty column. Between the two records sits a line that is not a record.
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
    // Rows follow the file's order. The sha256 column shows the first 12 characters of the digest,
    // and a record without a digest leaves that column empty.
    EXPECT_EQ(
        table.out,
        ownText("end                   port  model      serial  before  after  status         confirm    sha256\n"
                "2024-06-11T08:02:00Z  P0    QBT2048CL  SN1     1.0.0   2.0.0  done           confirmed  0123456789ab\n"
                "2024-06-11T09:00:00Z  P1    QBT2048CL  SN2     1.0.0          upload_failed  not asked  \n"));
    // The bad line is reported with its 1-based line number and skipped; the status stays 0.
    EXPECT_EQ(table.err, ownText("record.jsonl:2: not a record line, passed over\n"));

    const ProgramRun json = runFwupgrade(dir, "--json history --serial SN1 record.jsonl");
    EXPECT_EQ(json.status, 0);
    // In JSON mode the matching record's text is passed through unchanged.
    EXPECT_EQ(json.out, ownText(first + "\n"));

    // A serial number is matched whole: SN1 is none of SN10 to SN19, nor a part of them.
    std::string longer;
    // Ten records, SN10 to SN19, are put both before and after the SN1 record, so a match on a
    // prefix or substring would return extra lines.
    for (int number = 10; number <= 19; ++number)
        longer += R"({"end":"2024-06-12T10:00:00Z","port":"P2","serial":"SN)" + std::to_string(number) +
                  R"(","status":"done"})"
                  "\n";
    dir.writeFile("longer.jsonl", longer + first + "\n" + longer);
    for (const char* format : {"--json ", ""}) {
        SCOPED_TRACE(format);
        const ProgramRun whole = runFwupgrade(dir, std::string(format) + "history --serial SN1 longer.jsonl");
        EXPECT_EQ(whole.status, 0);
        // JSON prints only the one record, while the table prints a header line plus one row.
        EXPECT_EQ(linesOf(whole.out).size(), *format ? 1u : 2u) << whole.out;
    }
    const ProgramRun partOnly = runFwupgrade(dir, "--json history --serial N1 longer.jsonl");
    EXPECT_EQ(partOnly.out, "");
    // SN17 appears once in each copy, so it matches twice.
    const ProgramRun oneOfThem = runFwupgrade(dir, "--json history --serial SN17 longer.jsonl");
    EXPECT_EQ(linesOf(oneOfThem.out).size(), 2u);

    // With no path given, history reads the file named under [Record] File= in the settings file;
    // SN2 gives a header and one row.
    dir.writeFile("LorvexQueltFirmwareUpgrade.ini", "[Record]\nFile=record.jsonl\n");
    const ProgramRun fromSettings = runFwupgrade(dir, "history --serial SN2");
    EXPECT_EQ(fromSettings.status, 0);
    EXPECT_EQ(linesOf(fromSettings.out).size(), 2u);

    const ProgramRun missing = runFwupgrade(dir, "history gone.jsonl");
    // A record that cannot be read gives status 10, the same status as a record that cannot be
    // written.
    EXPECT_EQ(missing.status, 10);
    EXPECT_EQ(missing.err, ownText("the update record cannot be read: gone.jsonl\n"));
}
