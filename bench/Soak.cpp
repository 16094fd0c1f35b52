// Many updates against the simulator with a seeded random mix of faults, ports, image
// sizes and interrupts, through the update run the front ends use and, for a share of
// the runs, through the command line as a child process. Every run is checked against
// the oracle table; the process's descriptors, threads and memory must stay flat.
//
//   soak [--runs N] [--seed S] [--first R] [--child-every K] [--time-factor F]
//        [--max-image BYTES] [--rss-slack-kib K] [--sample-every K] [--verbose]
// A negative --rss-slack-kib leaves memory unchecked (a sanitizer's quarantine holds what is freed).
#include "SoakOracle.h"
#include "SoakProcess.h"

#include "ClSerial.h"
#include "Platform.h"
#include "SimDir.h"
#include "TestPlatform.h"
#include "UpdateRun.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string model = "QBT2048CL";
// What every simulated camera reports once restarted with its new firmware.
const std::string firmwareAfterRestart = "2.0.0";
// The wire speed of the runs with one, ten times the camera's: a run still takes a
// second or two of wire time, with images up to wiredImageMax.
constexpr uint32_t wireBaud = 1152000;
constexpr uint64_t wiredImageMax = 256u << 10;
const char* const logName = "LorvexQueltFirmwareUpgrade.log";
// The simulator's waits and the program's own pauses both run at this scale in-process.
constexpr double timeScale = 0.01;
const char* const finalStatuses[] = {"done",
                                     "failed",
                                     "invalid_file",
                                     "write_flash_failed",
                                     "enter_firmware_update_mode_failed",
                                     "file_open_failed",
                                     "upload_failed"};

struct Options {
    uint64_t runs = 1000;
    uint64_t seed = 0;
    bool seedGiven = false;
    uint64_t first = 0;
    uint64_t childEvery = 25; // 0: no child process
    double timeFactor = 1.0;
    uint64_t maxImage = 4u << 20;
    long rssSlackKiB = 1024;
    uint64_t sampleEvery = 50; // the first sample is the baseline
    bool verbose = false;
};

void scaledSleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0 * timeScale)));
}

struct RunPlan {
    uint64_t index = 0;
    size_t ports = 1;
    uint64_t imageBytes = 0;
    std::vector<PortFault> faults;
    bool child = false;
    bool interrupt = false;
    uint32_t interruptMs = 0;
    // The restarted cameras read again; with a wrong version expected, each one that
    // was updated fails its confirmation.
    bool confirm = false;
    bool wrongVersion = false;
    uint32_t baud = 0; // 0: bytes move at once
};

RunPlan drawPlan(const Options& options, uint64_t index)
{
    // Each run from its own generator, so that one run can be repeated alone (--first, --runs 1).
    std::seed_seq seeds{static_cast<uint32_t>(options.seed), static_cast<uint32_t>(options.seed >> 32),
                        static_cast<uint32_t>(index), static_cast<uint32_t>(index >> 32)};
    std::mt19937_64 random(seeds);
    RunPlan plan;
    plan.index = index;
    plan.ports = std::uniform_int_distribution<size_t>(1, 4)(random);
    // Sizes spread evenly over their orders of magnitude, from one byte up.
    const double exponent = std::uniform_real_distribution<double>(0.0, std::log2(double(options.maxImage)))(random);
    plan.imageBytes = std::max<uint64_t>(1, std::min<uint64_t>(options.maxImage, uint64_t(std::exp2(exponent))));
    // Before the faults, which are placed among the image's blocks.
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
        plan.baud = wireBaud;
        plan.imageBytes = std::min(plan.imageBytes, wiredImageMax);
    }
    const uint32_t blocks = plan.imageBytes >= model.size() ? blocksAtLeast(plan.imageBytes) : 0;
    for (size_t i = 0; i < plan.ports; ++i)
        plan.faults.push_back(drawFault(random, blocks));
    plan.child = options.childEvery > 0 && index % options.childEvery == options.childEvery - 1;
    plan.interrupt = std::uniform_int_distribution<int>(0, 4)(random) == 0;
    // A child pauses for whole seconds; in-process the same steps take 1/100 of that.
    plan.interruptMs = std::uniform_int_distribution<uint32_t>(0, plan.child ? 3000 : 300)(random);
    plan.confirm = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    plan.wrongVersion = plan.confirm && std::uniform_int_distribution<int>(0, 3)(random) == 0;
    return plan;
}

std::string describe(const RunPlan& plan)
{
    std::string text = "run " + std::to_string(plan.index) + (plan.child ? " (child)" : "") + ": " +
                       std::to_string(plan.imageBytes) + " bytes,";
    for (size_t i = 0; i < plan.faults.size(); ++i)
        text += " port" + std::to_string(i) + " " + plan.faults[i].text() + ";";
    if (plan.interrupt)
        text += " interrupt after " + std::to_string(plan.interruptMs) + " ms;";
    if (plan.confirm)
        text += plan.wrongVersion ? " confirm, another version expected;" : " confirm;";
    if (plan.baud)
        text += " " + std::to_string(plan.baud) + " baud;";
    return text;
}

std::string expectedVersion(const RunPlan& plan)
{
    return plan.wrongVersion ? "9.9.9" : firmwareAfterRestart;
}

std::string drawImage(uint64_t bytes, uint64_t index)
{
    std::mt19937 random(static_cast<uint32_t>(index * 2654435761u));
    std::string image(bytes, '\0');
    for (char& byte : image)
        byte = static_cast<char>(random() & 0xFF);
    if (bytes >= model.size())
        image.replace(bytes / 2, model.size(), model);
    return image;
}

// The command lines (ending CR LF) a port was sent, in order; frames end in a bare LF.
std::vector<std::string> commandLines(const std::string& written)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = written.find('\n'); end != std::string::npos; end = written.find('\n', start)) {
        if (end > start && written[end - 1] == '\r')
            lines.push_back(written.substr(start, end - 1 - start));
        start = end + 1;
    }
    return lines;
}

bool sent(const std::vector<std::string>& lines, const std::string& command)
{
    for (const std::string& line : lines)
        if (line == command)
            return true;
    return false;
}

// The last of the commands that move the camera between its stages.
std::string lastStageCommand(const std::vector<std::string>& lines)
{
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (*line == "hp2e2" || *line == "x" || *line == "ee" || *line == "vc8f3")
            return *line;
    return "";
}

// The ports read and given the image: a job runs on each (several ports check the image first).
std::vector<bool> expectedJobs(const RunPlan& plan)
{
    std::vector<bool> jobs;
    for (const PortFault& fault : plan.faults)
        jobs.push_back(oracleRow(fault.fault).job && (plan.ports == 1 || plan.imageBytes >= model.size()));
    return jobs;
}

// One simulator for all in-process runs, loaded once: each run restarts it with the
// run's settings and its record in the run's folder, so no state is carried over. A
// fresh copy each run would be loaded and unloaded each run, and the thread library
// linked into it leaves handles behind at each unload on Windows.
class SharedSimulator {
public:
    SharedSimulator()
    {
        home.install(quelt_test::kSimLibrary, "", quelt_test::SimDir::Install::Copy);
        library = platform::loadLibrary(home.file(quelt_test::kSimLibrary));
        restartEntry = reinterpret_cast<int32_t (*)()>(platform::findSymbol(library, "clSimRestart"));
        if (!restartEntry)
            throw std::runtime_error("the simulator at " + home.path() + " cannot be restarted");
    }
    ~SharedSimulator() { platform::freeLibrary(library); }
    SharedSimulator(const SharedSimulator&) = delete;
    SharedSimulator& operator=(const SharedSimulator&) = delete;

    // False while a port is still open.
    bool start(const std::string& ini, const quelt_test::SimDir& records)
    {
        home.configure(ini, records);
        return restart();
    }
    // False while a port is still open; else closes the record, so that the run's folder can be read and removed.
    bool restart() { return restartEntry() == 0; }
    // The Camera Link directory that holds it.
    const std::string& path() const { return home.path(); }

private:
    quelt_test::SimDir home;
    platform::LibraryHandle library = nullptr;
    int32_t (*restartEntry)() = nullptr;
};

class Soak {
public:
    explicit Soak(const Options& options) : options(options) {}
    int run();

private:
    void calibrate();
    void runOne(const RunPlan& plan);
    void runInProcess(const RunPlan& plan, const std::string& ini, const quelt_test::SimDir& dir,
                      std::vector<std::string>& names);
    // False when an interrupt ended the child before it opened any camera.
    bool runChild(const RunPlan& plan, quelt_test::SimDir& dir);
    void checkRecord(const RunPlan& plan, const quelt_test::SimDir& dir, const std::string& image,
                     std::vector<std::string>& names);
    void checkLog(const RunPlan& plan, const std::string& text, const std::vector<std::string>& names,
                  const std::vector<bool>& jobs, bool wholeProcess);
    void sample(uint64_t done);
    void violation(const RunPlan& plan, const std::string& what);
    std::string newLogText();

    const Options options;
    SharedSimulator simulator;
    uint32_t writesBeforeBlocks = 0;
    std::streamoff logOffset = 0;
    std::map<std::string, uint64_t> outcomes;
    std::map<std::string, uint64_t> confirmations; // of the runs that asked for them
    uint64_t violations = 0;
    uint64_t runsDone = 0;
    ProcessFigures start, baseline, last;
    bool baselineTaken = false;
    double slowestShare = 0.0; // of the time bound
};

void Soak::violation(const RunPlan& plan, const std::string& what)
{
    ++violations;
    std::cout << "VIOLATION " << describe(plan) << "\n  " << what << std::endl;
}

std::string Soak::newLogText()
{
    std::ifstream log(logName, std::ios::binary);
    log.seekg(logOffset);
    std::ostringstream text;
    text << log.rdbuf();
    logOffset += static_cast<std::streamoff>(text.str().size());
    return text.str();
}

// Counts the simulator's write calls before the first block: the pulled line is placed by them.
void Soak::calibrate()
{
    quelt_test::SimDir dir;
    dir.writeFile("fw.bin", drawImage(4000, 0));
    if (simulator.start("timeout_scale=0.01\nmodel=" + model + "\n", dir)) {
        ClSerialContainer container(String::String(simulator.path().c_str()));
        UpdateRunSettings settings;
        settings.imageFile = dir.file("fw.bin");
        settings.positions = {0};
        UpdateRun run(container, settings);
        if (run.check() == RunRefusal::None && run.prepare()) {
            run.start();
            std::vector<RunEvent> events;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!run.finished() && std::chrono::steady_clock::now() < deadline)
                run.takeEvents(events, 250);
        }
    }
    simulator.restart();
    for (const quelt_test::SimCall& call : dir.calls()) {
        // Command lines go byte by byte; the first longer write is a block's.
        if (call.op != "write")
            continue;
        if (call.requested > 1)
            break;
        ++writesBeforeBlocks;
    }
    newLogText();
}

void Soak::runInProcess(const RunPlan& plan, const std::string& ini, const quelt_test::SimDir& dir,
                        std::vector<std::string>& names)
{
    if (!simulator.start(ini, dir)) {
        violation(plan, "a port of the run before is still open");
        return;
    }
    ClSerialContainer container(String::String(simulator.path().c_str()));
    UpdateRunSettings settings;
    settings.imageFile = dir.file("fw.bin");
    for (size_t i = 0; i < plan.ports; ++i)
        settings.positions.push_back(static_cast<int32_t>(i));
    settings.recordFile = dir.file("record.jsonl");
    settings.confirm = plan.confirm;
    if (plan.confirm)
        settings.expectVersion = expectedVersion(plan);
    UpdateRun run(container, settings);
    if (run.check() != RunRefusal::None) {
        violation(plan, "refused: " + run.refusalText());
        return;
    }
    run.prepare();
    const auto started = std::chrono::steady_clock::now();
    run.start();
    std::vector<RunEvent> events;
    bool stopped = !plan.interrupt;
    const auto deadline = started + std::chrono::minutes(5);
    while (!run.finished() && std::chrono::steady_clock::now() < deadline) {
        const auto stopAt = started + std::chrono::milliseconds(plan.interruptMs);
        const auto now = std::chrono::steady_clock::now();
        if (!stopped && now >= stopAt) {
            run.requestStop();
            stopped = true;
        }
        const auto wait = stopped ? std::chrono::milliseconds(250)
                                  : std::chrono::duration_cast<std::chrono::milliseconds>(stopAt - now);
        run.takeEvents(events, static_cast<uint32_t>(std::max<int64_t>(1, wait.count())));
    }
    if (!run.finished()) {
        violation(plan, "no end within 5 minutes");
        std::cout << "stopping: a hung run cannot be destroyed" << std::endl;
        std::_Exit(2);
    }
    std::vector<bool> jobs;
    for (const PortOutcome& port : run.outcomes()) {
        names.push_back(port.name);
        jobs.push_back(port.ran);
    }
    const std::string log = newLogText();
    if (jobs != expectedJobs(plan))
        violation(plan, "the ports that ran a job are not those that were read and took the image");
    checkLog(plan, log, names, expectedJobs(plan), false);
}

bool Soak::runChild(const RunPlan& plan, quelt_test::SimDir& dir)
{
    std::vector<std::string> command = {QUELT_CLI_PATH, "--clserial-path", dir.path()};
    for (size_t i = 0; i < plan.ports; ++i) {
        command.push_back("--port");
        command.push_back(std::to_string(i));
    }
    command.insert(command.end(), {"update", dir.file("fw.bin"), "--record", dir.file("record.jsonl")});
    if (plan.confirm)
        command.insert(command.end(), {"--confirm", "--expect-version", expectedVersion(plan)});
    dir.writeFile("no-input", "");
    const uint32_t timeoutMs = 5 * 60 * 1000;
    int status = -1;
    if (plan.interrupt) {
        // As from the keyboard: SIGINT, or a console Ctrl-Break (Ctrl-C under wine) on Windows.
        platform::ChildProcess child(command, dir.path(), dir.file("no-input"), dir.file("out"), dir.file("err"));
        if (child.started() && !child.endsWithin(plan.interruptMs))
            child.interrupt();
        status = child.finish(timeoutMs);
        // Before the first camera is read an interrupt ends the program as usual.
        if (child.endedByInterrupt()) {
            if (!dir.calls().empty() || !quelt_test::SimDir::readFile(dir.file("record.jsonl")).empty())
                violation(plan, "ended by the interrupt after a camera was opened");
            return false;
        }
    } else {
        status = platform::runProcess(command, dir.path(), dir.file("no-input"), dir.file("out"), dir.file("err"),
                                      timeoutMs);
    }
    bool allDone = plan.imageBytes >= model.size();
    for (const PortFault& fault : plan.faults)
        allDone = allDone && oracleRow(fault.fault).statuses.front() == "done";
    const bool interrupted = plan.interrupt && status == 130;
    // Every camera updated and then found running another version than expected: 8.
    const bool statusRight = allDone ? status == (plan.wrongVersion ? 8 : 0) : status != 0;
    if (status < 0)
        violation(plan, "the command line did not end within 5 minutes");
    else if (!interrupted && !statusRight)
        violation(plan, "exit status " + std::to_string(status) + "\n" + quelt_test::SimDir::readFile(dir.file("err")));
    return true;
}

void Soak::checkRecord(const RunPlan& plan, const quelt_test::SimDir& dir, const std::string& image,
                       std::vector<std::string>& names)
{
    std::istringstream record(quelt_test::SimDir::readFile(dir.file("record.jsonl")));
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(record, line);) {
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("status") || !parsed.contains("port") ||
            !parsed.contains("duration_seconds") || !parsed["status"].is_string() || !parsed["port"].is_string())
            violation(plan, "record line not whole: " + line);
        else
            lines.push_back(parsed);
    }
    if (lines.size() != plan.ports)
        violation(plan, std::to_string(lines.size()) + " record lines for " + std::to_string(plan.ports) + " ports");
    const std::vector<quelt_test::SimCall> calls = dir.calls();
    for (size_t i = 0; i < plan.ports; ++i) {
        const std::string portText = "SimPort" + std::to_string(i) + "#";
        const nlohmann::json* line = nullptr;
        for (const nlohmann::json& candidate : lines)
            if (candidate["port"].get<std::string>().find(portText) != std::string::npos)
                line = &candidate;
        if (!line) {
            violation(plan, "no record line for port " + std::to_string(i));
            continue;
        }
        if (names.size() <= i)
            names.push_back((*line)["port"]);
        const std::string status = (*line)["status"];
        ++outcomes[status];

        const SoakOracleRow& row = oracleRow(plan.faults[i].fault);
        std::vector<std::string> expected = row.statuses;
        LastCommand last = row.last;
        bool exact = row.imageExact;
        if (plan.imageBytes < model.size() && row.job) {
            // Without the model name the image does not fit: nothing is written.
            expected = {"invalid_file"};
            last = LastCommand::LeaveOrNothing;
            exact = false;
        }
        const std::vector<std::string> lines = commandLines(dir.written(static_cast<int>(i)));
        if (plan.interrupt && !sent(lines, "ee")) {
            // Stopped before the flash was begun: the camera is let out of update mode,
            // or stopped before any camera was written: none is.
            expected.push_back("failed");
            if (!sent(lines, "hp2e2"))
                expected.push_back("interrupted");
            exact = exact && status != "failed";
            if (last != LastCommand::NothingAfterPull)
                last = LastCommand::LeaveOrNothing;
        }
        bool known = false;
        for (const std::string& text : expected)
            known = known || text == status;
        if (!known)
            violation(plan, "port " + std::to_string(i) + " ended " + status + ", expected " + expected.front());
        // Only an updated camera is read again; a stop may come before it answered.
        std::vector<std::string> confirms = {"not asked"};
        if (plan.confirm && status == "done") {
            confirms = {plan.wrongVersion ? "unexpected_version" : "confirmed"};
            if (plan.interrupt)
                confirms.push_back("unconfirmed");
        }
        const std::string confirm = line->value("confirm", "");
        if (plan.confirm)
            ++confirmations[confirm];
        if (std::find(confirms.begin(), confirms.end(), confirm) == confirms.end())
            violation(plan,
                      "port " + std::to_string(i) + " confirmation \"" + confirm + "\", expected " + confirms.front());
        const std::string stage = lastStageCommand(lines);
        const bool lastRight = last == LastCommand::Restart          ? stage == "vc8f3"
                               : last == LastCommand::Ee             ? stage == "ee"
                               : last == LastCommand::LeaveOrNothing ? stage == "x" || !sent(lines, "hp2e2")
                                                                     : !sent(lines, "ee") && !sent(lines, "vc8f3");
        if (!lastRight)
            violation(plan, "port " + std::to_string(i) + ": last command \"" + stage + "\"");
        if (exact && dir.image(static_cast<int>(i)) != image)
            violation(plan, "port " + std::to_string(i) + ": the camera's image differs from the file");
        int open = 0;
        for (const quelt_test::SimCall& call : calls) {
            if (call.port == static_cast<int>(i) && call.op == "init" && call.result == 0)
                ++open;
            if (call.port == static_cast<int>(i) && call.op == "close")
                --open;
        }
        if (open != 0)
            violation(plan, "port " + std::to_string(i) + " left open in the simulator (" + std::to_string(open) + ")");
    }
}

void Soak::checkLog(const RunPlan& plan, const std::string& text, const std::vector<std::string>& names,
                    const std::vector<bool>& jobs, bool wholeProcess)
{
    static const std::regex entry(R"(\d+\.\d{6} [A-Z]+ \S+ \S+ : .*)");
    if (!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") != 0)
        violation(plan, "the log's last line is torn");
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    int starts = 0;
    int ends = 0;
    std::vector<int> inits(names.size(), 0);
    std::vector<int> finals(names.size(), 0);
    for (size_t l = 0; l < lines.size(); ++l) {
        const std::string& line = lines[l];
        if (line.rfind("* start ", 0) == 0) {
            ++starts;
            continue;
        }
        if (line.rfind("* end ", 0) == 0) {
            ++ends;
            continue;
        }
        // The start line follows an empty one.
        if (line.empty() && l + 1 < lines.size() && lines[l + 1].rfind("* start ", 0) == 0)
            continue;
        if (!std::regex_match(line, entry) || line.find('\r') != std::string::npos ||
            line.find('\n') != std::string::npos) {
            violation(plan, "log line torn or interleaved: " + line.substr(0, 200));
            continue;
        }
        const std::string marker = "QueltFirmwareUpdate::setStatus : ";
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const std::string message = line.substr(at + marker.size());
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string tag = names.size() > 1 ? names[i] + ": " : "";
            if (message == tag + "init")
                ++inits[i];
            for (const char* status : finalStatuses)
                if (message == tag + status)
                    ++finals[i];
        }
    }
    if (wholeProcess && (starts != 1 || ends != 1))
        violation(plan, "the log has " + std::to_string(starts) + " start and " + std::to_string(ends) + " end lines");
    if (!wholeProcess && (starts != 0 || ends != 0))
        violation(plan, "a start or end line in the middle of the soak's log");
    for (size_t i = 0; i < names.size() && i < jobs.size(); ++i) {
        const int wanted = jobs[i] ? 1 : 0;
        if (inits[i] != wanted || finals[i] != wanted)
            violation(plan, "port " + std::to_string(i) + ": " + std::to_string(inits[i]) + " init and " +
                                std::to_string(finals[i]) + " final status lines in the log");
    }
}

void Soak::runOne(const RunPlan& plan)
{
    if (options.verbose)
        std::cout << describe(plan) << std::endl;
    quelt_test::SimDir dir;
    std::string ini = "timeout_scale=" + std::to_string(timeScale) + "\nmodel=" + model +
                      "\nports=" + std::to_string(plan.ports) + "\n";
    for (size_t i = 0; i < plan.ports; ++i)
        ini += "[port" + std::to_string(i) + "]\nserial=SN" + std::to_string(i) +
               "\nfirmware_after_restart=" + firmwareAfterRestart + "\nbaud=" + std::to_string(plan.baud) + "\n" +
               plan.faults[i].settings(writesBeforeBlocks);
    if (plan.child)
        dir.install(quelt_test::kSimLibrary, ini, quelt_test::SimDir::Install::Copy);
    const std::string image = drawImage(plan.imageBytes, plan.index);
    dir.writeFile("fw.bin", image);

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    if (plan.child && !runChild(plan, dir))
        return;
    if (!plan.child) {
        runInProcess(plan, ini, dir, names);
        if (!simulator.restart())
            violation(plan, "a port is still open after the run");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    checkRecord(plan, dir, image, names);
    if (plan.child)
        checkLog(plan, quelt_test::SimDir::readFile(dir.file(logName)), names, expectedJobs(plan), true);

    // The simulator moves bytes at once: what takes time is the blocks' handling and
    // the fixed pauses (scaled in-process, whole in a child), a late flash and failing writes.
    double cameraWaits = 0.0;
    for (const PortFault& fault : plan.faults) {
        cameraWaits = std::max(cameraWaits, fault.flashSeconds * timeScale);
        // Every failing write takes the simulator's time-out (1 s, scaled): one per 64-byte piece or command byte.
        if (fault.fault == SoakFault::FailingWrites)
            cameraWaits = std::max(cameraWaits, (double(plan.imageBytes) * 1.1 / 64.0 + 200.0) * timeScale);
    }
    const double mib = double(plan.imageBytes) / (1 << 20);
    // Ten bit times a byte, each way; escapes and block frames add little to random bytes.
    const double wire = plan.baud ? 2.0 * (double(plan.imageBytes) * 1.1 + 4096.0) * 10.0 / plan.baud : 0.0;
    // The restarted camera answers at once; the read may first meet its silence and retry after 1 s.
    const double confirmation = plan.confirm ? (plan.child ? 2.0 : 2.0 * timeScale) : 0.0;
    const double pauses = plan.child ? 1.0 + 10.0 + 2.0 * (cameraWaits + 1.0) : (1.0 + 10.0 + 2.0) * timeScale;
    const double bound = options.timeFactor * (1.0 + 2.0 * mib + pauses + cameraWaits + wire + confirmation);
    slowestShare = std::max(slowestShare, seconds / bound);
    if (seconds > bound)
        violation(plan, "took " + std::to_string(seconds) + " s, bound " + std::to_string(bound) + " s");
}

void Soak::sample(uint64_t done)
{
    last = processFigures();
    std::cout << "after " << done << " runs: " << last.descriptors << " descriptors, " << last.threads << " threads, "
              << last.rssKiB << " KiB resident, " << violations << " violations" << std::endl;
    if (!baselineTaken && done >= options.sampleEvery) {
        baseline = last;
        baselineTaken = true;
        return;
    }
    if (!baselineTaken)
        return;
    RunPlan none;
    none.index = options.first + done;
    if (last.descriptors > baseline.descriptors)
        violation(none, "descriptors grew from " + std::to_string(baseline.descriptors) + " to " +
                            std::to_string(last.descriptors));
    if (last.threads > baseline.threads)
        violation(none,
                  "threads grew from " + std::to_string(baseline.threads) + " to " + std::to_string(last.threads));
    if (options.rssSlackKiB >= 0 && last.rssKiB > baseline.rssKiB + options.rssSlackKiB)
        violation(none, "resident memory grew from " + std::to_string(baseline.rssKiB) + " to " +
                            std::to_string(last.rssKiB) + " KiB");
}

int Soak::run()
{
    std::cout << "seed " << options.seed << std::endl;
    platform::setSleepHook(&scaledSleep);
    start = processFigures();
    calibrate();
    const auto began = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < options.runs; ++done) {
        runOne(drawPlan(options, options.first + done));
        runsDone = done + 1;
        if (runsDone % options.sampleEvery == 0 || runsDone == options.runs)
            sample(runsDone);
    }
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60.0;
    std::cout << "runs " << runsDone << " (every " << options.childEvery << "th through the command line)\n";
    std::cout << "outcomes by port:";
    for (const auto& [status, count] : outcomes)
        std::cout << " " << status << " " << count << ";";
    std::cout << "\nconfirmations by port:";
    for (const auto& [result, count] : confirmations)
        std::cout << " " << result << " " << count << ";";
    std::cout << "\ndescriptors " << start.descriptors << " -> " << last.descriptors << ", threads " << start.threads
              << " -> " << last.threads << ", resident " << start.rssKiB << " -> " << last.rssKiB << " KiB"
              << " (bound after " << options.sampleEvery << " runs: +0 descriptors, +0 threads, "
              << (options.rssSlackKiB >= 0 ? "+" + std::to_string(options.rssSlackKiB) + " KiB" : "memory not checked")
              << ")\n";
    std::cout << "slowest run: " << slowestShare * 100.0 << " % of its time bound\n";
    std::cout << "runs per minute " << (minutes > 0 ? double(runsDone) / minutes : 0.0) << "\n";
    std::cout << "invariant violations " << violations << std::endl;
    return violations == 0 ? 0 : 1;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        try {
            if (name == "--runs")
                options.runs = std::stoull(value);
            else if (name == "--seed") {
                options.seed = std::stoull(value);
                options.seedGiven = true;
            } else if (name == "--first")
                options.first = std::stoull(value);
            else if (name == "--child-every")
                options.childEvery = std::stoull(value);
            else if (name == "--time-factor")
                options.timeFactor = std::stod(value);
            else if (name == "--max-image")
                options.maxImage = std::max<uint64_t>(1, std::stoull(value));
            else if (name == "--sample-every")
                options.sampleEvery = std::max<uint64_t>(1, std::stoull(value));
            else if (name == "--rss-slack-kib")
                options.rssSlackKiB = std::stol(value);
            else
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    holdMemoryInOneArena();
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::cerr << "usage: soak [--runs N] [--seed S] [--first R] [--child-every K] [--time-factor F]\n"
                     "            [--max-image BYTES] [--rss-slack-kib K] [--sample-every K] [--verbose]\n";
        return 64;
    }
    if (!options.seedGiven)
        options.seed = (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
    return Soak(options).run();
}
