// quelt-fwupgrade update on several ports at once, every status change as it happens,
// and the defect map's dry run.
#include "FwupgradeRun.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace cli_test;

namespace {

const std::string port0 = "LorvexSim#SimPort0#Port0";
const std::string port1 = "LorvexSim#SimPort1#Port1";
const std::string port2 = "LorvexSim#SimPort2#Port2";
const std::string port3 = "LorvexSim#SimPort3#Port3";

// The statuses a successful update passes through, in order, each reported once.
const std::vector<std::string> wholeSequence = {"init", "load", "upload", "flash... please wait!", "reboot", "done"};

std::string imageFor(const std::string& model, size_t size)
{
    std::string image(size, '\x5a');
    // The model name goes in the middle, so for 20 000 bytes it fills offsets 10 000 onward.
    image.replace(size / 2, model.size(), model);
    return image;
}

// Four cameras on one library: one that takes the update, one that fails mid-way,
// one that is not served and one the image does not fit.
const std::string fourCameras = quickSimulator + "ports=4\nmodel=QBT2048CL\nbaud=921600\n"
                                                 "[port1]\nserial=SN1\nblock_bad_reply_at=2\n"
                                                 "[port2]\nmodel=LQ2048-CL\n"
                                                 "[port3]\nmodel=VAM1024CL\n";

bool hasOnlyIdentityReads(const quelt_test::SimDir& dir, int port)
{
    // No hp2e2 was written, no image arrived, and the last operation on the port was closing it:
    // the camera saw only the checks.
    return dir.written(port).find("hp2e2") == std::string::npos && !dir.hasImage(port) &&
           dir.ops(port).back() == "close";
}

} // namespace

TEST(SeveralPorts, EachCameraIsCheckedFirstThenTheAcceptedOnesAreUpdatedSideBySide)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, fourCameras);
    const std::string image = imageFor("QBT2048CL", 20000);
    dir.writeFile("fw.bin", image);

    const ProgramRun run = runFwupgrade(dir, "--all-ports update fw.bin");
    EXPECT_EQ(run.status, 5) << "the worst outcome: an update that did not end \"done\"";
    // The three failures are listed in port order, each with the reason it failed.
    EXPECT_EQ(run.err, ownText("3 of 4 ports failed: " + port1 + " (upload_failed), " + port2 +
                               " (no valid camera found), " + port3 + " (invalid_file)\n"));

    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 10u);
    // The first line names the image with its digest, and it is removed so the check lines start
    // at index 0.
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex("image fw.bin SHA-256 [0-9a-f]{64}"))) << lines.front();
    lines.erase(lines.begin());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{port0 + ": QBT2048CL SN SN000001 Firmware 1.0.0 Lorvex Quelt camera simulator",
                                        port1 + ": QBT2048CL SN SN1 Firmware 1.0.0 Lorvex Quelt camera simulator",
                                        port2 + ": no valid camera found", port3 + ": invalid_file"}));
    // The last five lines are the summary table. Port 2 has no serial because its camera was
    // refused before a serial was read.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 5, lines.end()),
        (std::vector<std::string>{"port                      serial    result", port0 + "  SN000001  done",
                                  port1 + "  SN1       upload_failed", port2 + "            no valid camera found",
                                  port3 + "  SN000001  invalid_file"}));
    std::map<std::string, std::vector<std::string>> statuses;
    // The lines between the four check lines and the table are progress lines of the form "port:
    // status [bar] percent". Repeats are dropped, so each port keeps its sequence of distinct
    // statuses.
    for (size_t i = 4; i + 5 < lines.size(); ++i) {
        const size_t colon = lines[i].find(": ");
        ASSERT_NE(colon, std::string::npos) << lines[i];
        const std::string port = lines[i].substr(0, colon);
        const std::string status = lines[i].substr(colon + 2, lines[i].find(" [") - colon - 2);
        // Only ports 0 and 1 reach the update; ports 2 and 3 were refused during the check.
        ASSERT_TRUE(port == port0 || port == port1) << lines[i];
        if (statuses[port].empty() || statuses[port].back() != status)
            statuses[port].push_back(status);
    }
    EXPECT_EQ(statuses[port0], wholeSequence);
    EXPECT_EQ(statuses[port1], (std::vector<std::string>{"init", "load", "upload", "upload_failed"}));

    EXPECT_EQ(dir.image(0), image);
    EXPECT_FALSE(dir.hasImage(1));
    EXPECT_EQ(dir.ops(1).back(), "close") << "the failed camera's port is closed";
    EXPECT_TRUE(hasOnlyIdentityReads(dir, 2));
    EXPECT_TRUE(hasOnlyIdentityReads(dir, 3)) << "the image was checked before anything was written";

    // One log, every line of a job naming its port.
    const std::vector<std::string> log =
        linesOf(quelt_test::SimDir::readFile(dir.file("LorvexQueltFirmwareUpgrade.log")));
    size_t statusLines = 0;
    for (const std::string& line : log) {
        // Only the update job's own log lines are counted, and each must begin its message with
        // "port: ".
        if (line.find("QueltFirmwareUpdate::") == std::string::npos)
            continue;
        ++statusLines;
        const std::string message = line.substr(line.find(" : ") + 3);
        bool named = false;
        for (const std::string& port : {port0, port1, port2, port3})
            named = named || message.compare(0, port.size() + 2, port + ": ") == 0;
        EXPECT_TRUE(named) << line;
    }
    EXPECT_GT(statusLines, 20u);
}

TEST(SeveralPorts, JsonEventsCarryPortAndIndexAndEndWithAResultPerPortAndOneOverall)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "ports=3\nmodel=QBT2048CL\nbaud=921600\n"
                                                          "[port1]\nmodel=LQ2048-CL\n[port2]\nserial=SN2\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 20000));

    // Port 2 is named twice but counts once, so there are three ports and the last four objects
    // are three per-port results plus the overall one, in order of first mention: 2, 1, 0.
    const ProgramRun run = runFwupgrade(dir, "--json --port 2 --port 1 --port 0 --port 2 update fw.bin");
    EXPECT_EQ(run.status, 4);
    const std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_GE(objects.size(), 4u);
    std::map<int, std::vector<std::string>> statuses;
    // Only ports 0 and 2 send events before the results; port 1 is refused at the check.
    for (size_t i = 0; i + 4 < objects.size(); ++i) {
        const nlohmann::json& event = objects[i];
        ASSERT_TRUE(event["index"] == 0 || event["index"] == 2) << event;
        EXPECT_EQ(event["port"], event["index"] == 0 ? port0 : port2);
        if (event["type"] == "status")
            statuses[event["index"]].push_back(event["status"]);
        else
            EXPECT_EQ(event["type"], "progress") << event;
    }
    EXPECT_EQ(statuses[0], wholeSequence);
    EXPECT_EQ(statuses[2], wholeSequence);
    std::vector<nlohmann::json> results(objects.end() - 4, objects.end());
    // Each of the three per-port results carries a 64-digit hex digest, the refused port's
    // included. It is removed before the rest is compared.
    for (size_t i : {0, 1, 2}) {
        EXPECT_TRUE(std::regex_match(results[i]["image_sha256"].get<std::string>(), std::regex("[0-9a-f]{64}")));
        results[i].erase("image_sha256");
    }
    EXPECT_EQ(results[0], nlohmann::json::parse(R"({"type":"result","port":"LorvexSim#SimPort2#Port2","index":2,
        "ok":true,"status":"done","model":"QBT2048CL","serial":"SN2","firmware":"1.0.0"})"));
    EXPECT_EQ(results[1], nlohmann::json::parse(R"({"type":"result","port":"LorvexSim#SimPort1#Port1","index":1,
        "ok":false,"status":"no valid camera found"})"));
    EXPECT_EQ(results[2]["port"], port0);
    EXPECT_EQ(results[2]["ok"], true);
    // The overall result counts the failed ports and names each one with its reason; exit status 4
    // is the refusal, the worst outcome here.
    EXPECT_EQ(results[3], nlohmann::json::parse(R"j({"type":"result","ok":false,
        "status":"1 of 3 ports failed: LorvexSim#SimPort1#Port1 (no valid camera found)"})j"));
}

TEST(SeveralPorts, OnePortInJsonReportsEveryStatusInOrderAndTheTransfer)
{
    quelt_test::SimDir dir;
    // A fast camera on a line of 57600 baud: the short statuses pass in far less than any
    // polling interval, and the blocks take the wire's time.
    dir.install(quelt_test::kSimLibrary, quickSimulator + "model=QBT2048CL\nbaud=57600\n");
    // A serial byte takes ten bits on the wire, so 57600 baud carries 5760 bytes per second; the
    // 5000-byte image needs about 0.87 s.
    const double wireBytesPerSecond = 57600 / 10.0;
    const std::string image = imageFor("QBT2048CL", 5000);
    dir.writeFile("fw.bin", image);

    const ProgramRun run = runFwupgrade(dir, "--json update fw.bin");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> statuses;
    std::vector<nlohmann::json> progress;
    for (const nlohmann::json& event : jsonLines(run.out)) {
        // With a single port the events carry no port or index fields.
        EXPECT_FALSE(event.contains("port")) << "one port: events as before";
        if (event["type"] == "status")
            statuses.push_back(event["status"]);
        // The one before the image is loaded has no bytes to tell.
        if (event["type"] == "progress" && event.contains("bytes_total"))
            progress.push_back(event);
    }
    EXPECT_EQ(statuses, wholeSequence);
    ASSERT_GE(progress.size(), 3u);
    int64_t lastSent = -1;
    for (const nlohmann::json& event : progress) {
        EXPECT_EQ(event["bytes_total"], image.size()) << event;
        EXPECT_GE(event["bytes_sent"].get<int64_t>(), lastSent);
        // A report comes as a block goes out: the bytes acknowledged are those of the report before.
        const int64_t acknowledged = std::max<int64_t>(lastSent, 0);
        lastSent = event["bytes_sent"];
        // The bytes not yet acknowledged no faster than the wire carries them (to the tenth
        // shown); a loaded machine may make them slower.
        if (event["eta_seconds"].is_number()) {
            // For example, with 2000 of 5000 bytes acknowledged, 3000 / 5760 ≈ 0.52 s, so the
            // estimate must lie between 0.47 s and 2.65 s.
            const double wireSeconds = static_cast<double>(image.size() - acknowledged) / wireBytesPerSecond;
            EXPECT_GE(event["eta_seconds"].get<double>(), wireSeconds - 0.05) << event;
            EXPECT_LE(event["eta_seconds"].get<double>(), 5 * wireSeconds + 0.05) << event;
        }
    }
    EXPECT_EQ(lastSent, static_cast<int64_t>(image.size()));
    // The first report with a byte count has no estimate yet; the last one has one.
    EXPECT_TRUE(progress.front()["eta_seconds"].is_null()) << "unknown before two blocks were acknowledged";
    EXPECT_TRUE(progress.back()["eta_seconds"].is_number()) << "known once blocks were acknowledged";
    EXPECT_EQ(dir.image(0), image);
}

TEST(SeveralPorts, BadPortSelectionsAreRefusedBeforeAnyCameraIsTouched)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "ports=2\nmodel=QBT2048CL\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
    const struct {
        const char* args;
        int status;
        // nullptr means any non-empty message will do.
        const char* message; // nullptr: the parser's own text
    } cases[] = {
        {"--all-ports --port 0 update fw.bin", 1, nullptr},
        {"--port 0 --port 1 check", 1, "only update takes more than one port\n"},
        {"--all-ports console", 1, "only update takes more than one port\n"},
        {"--port 0 --port 5 update fw.bin", 2, "no such port: 5\n"},
        {"--port 0 1 update fw.bin", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = runFwupgrade(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        if (c.message)
            EXPECT_EQ(run.err, ownText(c.message));
        else
            EXPECT_NE(run.err, "");
    }
    // calls() is empty after all five runs, so every refusal happened before the library was used.
    EXPECT_TRUE(dir.calls().empty()) << "no port was opened";
}

TEST(SeveralPorts, APortNamedTwiceIsOnePortAndADryRunGivesEachPortsVerdict)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "ports=3\nmodel=QBT2048CL\n[port1]\nmodel=LQ2048-CL\n"
                                                          "[port2]\nmodel=VAM1024CL\nserial=SN2\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));

    // Port 0 named by index and again by name is one port, so the output is the single-port
    // dry-run line rather than a table.
    const ProgramRun once = runFwupgrade(dir, "--port 0 --port " + port0 + " update --dry-run fw.bin");
    EXPECT_EQ(once.status, 0);
    EXPECT_EQ(once.out, ownText("primary\n")) << "the one-port output";

    // Each port gets its verdict in a table; the refused camera makes the exit status 4, and none
    // of the three ports received anything but the checks.
    const ProgramRun each = runFwupgrade(dir, "--all-ports update --dry-run fw.bin");
    EXPECT_EQ(each.status, 4);
    EXPECT_EQ(each.out, ownText("port                      serial    result\n" + port0 + "  SN000001  primary\n" +
                                port1 + "            no valid camera found\n" + port2 + "  SN2       invalid_file\n"));
    for (const int port : {0, 1, 2})
        EXPECT_TRUE(hasOnlyIdentityReads(dir, port)) << port;
}

TEST(DefpixDryRun, ListsEachEntryWithItsRegisterWarnsOnLinesWithoutNumbersAndNeedsNoCamera)
{
    quelt_test::SimDir dir; // no Camera Link library at all
    dir.writeFile("map.txt", "x;y;type\n10;20;1\n# a comment\n5;9;4\n7;7;9\n3;4;2\n\n8;8;1\n");

    const ProgramRun text = runFwupgrade(dir, "defpix --dry-run map.txt");
    EXPECT_EQ(text.status, 0);
    // Entries of types 0 to 3 take consecutive registers from 0x10025000 in steps of 4, with the
    // value y * 65536 + x. For 3;4;2, the fourth such entry: 0x10025008 and 0x00040003.
    EXPECT_EQ(text.out, ownText("x: 0, y: 0, type: 0 -> register 0x10025000 = 0x00000000\n"
                                "x: 10, y: 20, type: 1 -> register 0x10025004 = 0x0014000A\n"
                                "x: 5, y: 9, type: 4 -> register 0x10700180 = 0x00000005\n"
                                "x: 7, y: 7, type: 9 -> not written (type above 4)\n"
                                "x: 3, y: 4, type: 2 -> register 0x10025008 = 0x00040003\n"
                                "5 entries, nothing written\n"));
    EXPECT_EQ(text.err, ownText("map.txt:1: warning: \"x;y;type\" holds no number; it is read as x 0, y 0, type 0\n"
                                "map.txt:7: warning: the map ends at this empty line; line 8 and those after it are "
                                "not read\n"));

    const ProgramRun json = runFwupgrade(dir, "--json defpix --dry-run map.txt");
    EXPECT_EQ(json.status, 0);
    const std::vector<nlohmann::json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 6u);
    // 268587012 is 0x10025004 and 1310730 is 0x0014000A: in JSON, register and value are plain
    // decimal numbers.
    EXPECT_EQ(objects[1], nlohmann::json::parse(R"({"type":"entry","x":10,"y":20,"type_code":1,
                                                    "register":268587012,"value":1310730})"));
    // The entry of type 9 has a null register because nothing is written for it.
    EXPECT_EQ(objects[3]["register"], nullptr);
    EXPECT_EQ(objects[5]["entries"], 5);

    const ProgramRun missing = runFwupgrade(dir, "defpix --dry-run missing.txt");
    // A missing map fails with 5 even in a dry run.
    EXPECT_EQ(missing.status, 5);
    EXPECT_EQ(missing.err, ownText("file not found\n"));
}

TEST(SeveralPorts, ControlCharactersInPortNamesAreShownEscapedInEveryTextOutput)
{
    quelt_test::SimDir dir;
    // The identifiers hold escaped control characters: a newline in port 0's name, and ESC and DEL
    // in port 1's.
    dir.install(quelt_test::kSimLibrary, quickSimulator + "ports=2\nmodel=QBT2048CL\nbaud=921600\n"
                                                          "[port0]\nidentifier=A\\nB\n"
                                                          "[port1]\nidentifier=C\\x1b[2JD\\x7f\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
    // Text output shows each control byte as \x with two upper-case hex digits; JSON uses its own
    // escapes instead.
    const std::string shown0 = "LorvexSim#A\\x0AB#Port0";
    const std::string shown1 = "LorvexSim#C\\x1B[2JD\\x7F#Port1";

    const ProgramRun ports = runFwupgrade(dir, "ports");
    EXPECT_EQ(ports.out, ownText("0: " + shown0 + "\n1: " + shown1 + "\n"));
    const ProgramRun jsonPorts = runFwupgrade(dir, "--json ports");
    EXPECT_NE(jsonPorts.out.find(R"("LorvexSim#A\nB#Port0")"), std::string::npos) << jsonPorts.out;

    const ProgramRun update = runFwupgrade(dir, "--all-ports update --record record.jsonl fw.bin");
    EXPECT_EQ(update.status, 0) << update.err;
    const ProgramRun history = runFwupgrade(dir, "history record.jsonl");
    EXPECT_EQ(history.status, 0);
    const std::string log = quelt_test::SimDir::readFile(dir.file("LorvexQueltFirmwareUpgrade.log"));
    EXPECT_NE(log.find("port 0 - " + shown0), std::string::npos);
    EXPECT_NE(log.find("port 1 - " + shown1), std::string::npos);
    EXPECT_NE(log.find(shown0 + ": "), std::string::npos) << "the job's lines name their port";
    // Each text line still begins where a line begins: nothing split it, nothing moved the cursor.
    struct Output {
        const char* what;
        std::string text;
        size_t nameLines;
    };
    for (const Output& output :
         {Output{"update", update.out, 4}, Output{"history", history.out, 2}, Output{"log", log, 2}}) {
        SCOPED_TRACE(output.what);
        EXPECT_EQ(output.text.find('\x1b'), std::string::npos);
        EXPECT_EQ(output.text.find('\x7f'), std::string::npos);
        size_t named = 0;
        for (const std::string& line : linesOf(output.text)) {
            // This line would show that a raw newline in the name had split it across two lines.
            EXPECT_NE(line, "B#Port0") << "a name split across two lines";
            named += line.find(shown0) != std::string::npos || line.find(shown1) != std::string::npos;
        }
        EXPECT_GE(named, output.nameLines);
    }
}

TEST(SeveralPorts, TheTraceOfSeveralPortsIsWholeLinesEachNamingItsPortOrALogLine)
{
    quelt_test::SimDir dir;
    dir.install(quelt_test::kSimLibrary, quickSimulator + "ports=2\nmodel=QBT2048CL\nbaud=921600\n");
    dir.writeFile("fw.bin", imageFor("QBT2048CL", 3000));
    const ProgramRun run = runFwupgrade(dir, "--trace --all-ports update fw.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    // A log line is a timestamp with six decimals, a level, two words, " : " and the text; "*
    // start" and "* end" lines also count as log lines.
    const std::regex logLine(R"(\d+\.\d{6} [A-Z]+ \S+ \S+ : .*|\* (start|end) .*)");
    std::map<std::string, size_t> echoed;
    size_t logged = 0;
    // The camera's own line ends reach the trace as they came: split at LF, a CR may end a line.
    std::string err = run.err;
    // The text is split at LF only, because a CR from the camera's replies may stand at the end of
    // an echoed line.
    for (size_t start = 0, end = 0; start < err.size(); start = end + 1) {
        end = err.find('\n', start);
        if (end == std::string::npos)
            end = err.size();
        std::string line = err.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (std::regex_match(line, logLine)) {
            ++logged;
            continue;
        }
        bool named = false;
        for (const std::string& port : {port0, port1}) {
            // An echo line starts with its port's name and ": ". The rest is counted, so each
            // port's hp2e2 must appear once on a line of its own.
            if (line.compare(0, port.size() + 2, port + ": ") == 0) {
                named = true;
                echoed[line.substr(port.size() + 2)] += 1;
            }
        }
        EXPECT_TRUE(named) << "a line neither of the log nor naming its port: " << line;
    }
    EXPECT_GT(logged, 20u);
    EXPECT_EQ(echoed["hp2e2"], 2u) << "each port's command on a line of its own";
    EXPECT_EQ(echoed["ok"] >= 2, true);
}

TEST(DefpixDryRun, WarnsWhereTheUploadWillReadOtherwiseThanTheMapSeemsToSay)
{
    // The 6 characters "1;2;1;" plus 1100 x's make a 1106-character line. A read takes 1023
    // characters, so the first entry gets 1017 x's and the remaining 83 are read as a second
    // entry.
    const std::string longLine = "1;2;1;" + std::string(1100, 'x');
    const struct {
        const char* what;
        std::string map;
        std::string out;
        std::string err;
    } cases[] = {
        {"CR alone as line end", "1;2;1\r3;4;1\r5;6;1\r",
         "x: 1, y: 2, type: 1 -> register 0x10025000 = 0x00020001\n1 entries, nothing written\n",
         "map.txt:1: warning: the line ends are CR alone; only the first entry of these lines is read\n"},
        {"an empty line before the end", "1;2;1\n\n3;4;1\n",
         "x: 1, y: 2, type: 1 -> register 0x10025000 = 0x00020001\n1 entries, nothing written\n",
         "map.txt:2: warning: the map ends at this empty line; line 3 and those after it are not read\n"},
        {"empty lines only at the end", "1;2;1\n\n \n",
         "x: 1, y: 2, type: 1 -> register 0x10025000 = 0x00020001\n1 entries, nothing written\n", ""},
        {"x of 65536", "65536;2;1\n",
         "x: 65536, y: 2, type: 1 -> register 0x10025000 = 0x00030000\n1 entries, nothing written\n",
         "map.txt:1: warning: x or y outside 0 to 65535: this entry writes 0x00030000, which the camera reads as x 0, "
         "y 3\n"},
        {"y of 65536", "7;65536;0\n",
         "x: 7, y: 65536, type: 0 -> register 0x10025000 = 0x00000007\n1 entries, nothing written\n",
         "map.txt:1: warning: x or y outside 0 to 65535: this entry writes 0x00000007, which the camera reads as x 7, "
         "y 0\n"},
        {"negative x", "-1;0;2\n",
         "x: -1, y: 0, type: 2 -> register 0x10025000 = 0xFFFFFFFF\n1 entries, nothing written\n",
         "map.txt:1: warning: x or y outside 0 to 65535: this entry writes 0xFFFFFFFF, which the camera reads as x "
         "65535, "
         "y 65535\n"},
        {"largest x and y", "65535;65535;3\n",
         "x: 65535, y: 65535, type: 3 -> register 0x10025000 = 0xFFFFFFFF\n1 entries, nothing written\n", ""},
        {"a line longer than a read", longLine + "\n",
         "x: 1, y: 2, type: 1 -> register 0x10025000 = 0x00020001\n"
         "x: 0, y: 0, type: 0 -> register 0x10025004 = 0x00000000\n2 entries, nothing written\n",
         "map.txt:1: warning: the line is longer than 1023 characters; its rest is read as further entries\n"
         "map.txt:2: warning: \"" +
             std::string(1100 - 1017, 'x') + "\" holds no number; it is read as x 0, y 0, type 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir dir;
        dir.writeFile("map.txt", c.map);
        const ProgramRun run = runFwupgrade(dir, "defpix --dry-run map.txt");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, ownText(c.out));
        EXPECT_EQ(run.err, ownText(c.err));
    }
}
