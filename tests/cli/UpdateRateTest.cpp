// Rate and time left from the worker's time stamps, and how they are shown.
#include "UpdateProgress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One report from the worker: the bytes sent so far and the time stamp, in seconds, at which the
// report came.
struct Report {
    int64_t sent;
    double seconds;
};

} // namespace

// The expected values treat each report as arriving once the previous report's bytes were
// acknowledged, so the bytes counted are the previous report's sent value, over the time since the
// first report. In "steady", 2000 bytes over 10.2 - 10.0 = 0.2 s give 10000 B/s and (10000 - 2000)
// / 10000 = 0.8 s left. In the stall, 2000 / 1.1 = 1818.18 B/s and 8000 / 1818.18 = 4.4 s. No
// acknowledged bytes, a sent count falling back to 0, or zero elapsed time leave the rate unknown,
// with 0 for both values.
TEST(TransferRate, CountsOnlyAcknowledgedBytesOverTheTimeSinceTheFirstReport)
{
    const struct {
        const char* name;
        std::vector<Report> reports;
        bool known;
        double bytesPerSecond;
        double secondsLeft;
    } cases[] = {
        {"nothing yet", {}, false, 0.0, 0.0},
        {"only the start", {{0, 10.0}}, false, 0.0, 0.0},
        {"first block out, none acknowledged", {{0, 10.0}, {1000, 10.0}}, false, 0.0, 0.0},
        // The report of 2000 bytes comes once the first 1000 were acknowledged, 0.1 s in.
        {"steady", {{0, 10.0}, {1000, 10.0}, {2000, 10.1}, {3000, 10.2}}, true, 10000.0, 0.8},
        {"a stall slows the rate", {{0, 0.0}, {1000, 0.0}, {2000, 0.1}, {3000, 1.1}}, true, 1818.1818, 4.4},
        {"a new upload starts over", {{0, 0.0}, {4000, 0.1}, {9000, 0.2}, {0, 5.0}, {1000, 5.0}}, false, 0.0, 0.0},
        {"no time passed", {{1000, 3.0}, {2000, 3.0}}, false, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TransferRate for each case, so no report carries over, and every report gives
        // the same total of 10000 bytes.
        TransferRate rate;
        for (const Report& report : c.reports)
            rate.add(report.sent, 10000, report.seconds);
        EXPECT_EQ(rate.known(), c.known);
        // The rate's tolerance is wider because 2000 / 1.1 is written to only four decimals.
        EXPECT_NEAR(rate.bytesPerSecond(), c.bytesPerSecond, 0.01);
        EXPECT_NEAR(rate.secondsLeft(), c.secondsLeft, 0.001);
    }
}

// The same four reports go to a live line and to a JSON stream, with a total of 100000 bytes. The
// percent passed is sent / 1000, so 3000 bytes show as 3.0%.
TEST(TransferRate, TheLiveLineShowsRateAndTimeLeftAndJsonCarriesTheBytes)
{
    std::ostringstream live;
    UpdateProgress liveProgress(live, UpdateProgress::Style::LiveLine);
    std::ostringstream json;
    UpdateProgress jsonProgress(json, UpdateProgress::Style::Json);
    const std::vector<Report> reports = {{0, 1.0}, {1000, 1.0}, {2000, 1.1}, {3000, 1.2}};
    for (const Report& report : reports) {
        liveProgress.show("upload", report.sent / 1000.0, {report.sent, 100000, report.seconds});
        jsonProgress.show("upload", report.sent / 1000.0, {report.sent, 100000, report.seconds});
    }
    // The live line redraws itself after a carriage return, so only the text after the last one is
    // what stands on screen.
    const std::string lastLine = live.str().substr(live.str().rfind('\r') + 1);
    // 2000 acknowledged bytes over 0.2 s make 10.0 kB/s, and the 98000 bytes left take 9.8 s at
    // that rate, shown as 0:10. At 3% none of the twenty bar cells is filled.
    EXPECT_EQ(lastLine, "upload [--------------------] 3.0%, 10.0 kB/s, 0:10 left");

    std::istringstream lines(json.str());
    std::vector<nlohmann::json> events;
    for (std::string line; std::getline(lines, line);)
        events.push_back(nlohmann::json::parse(line));
    // Four shows give five lines: the progress events sit at 1 to 4, after a first line that is
    // not one of them. The first of them has no rate yet, so its eta_seconds is null.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1],
              nlohmann::json::parse(
                  R"({"type":"progress","percent":0.0,"bytes_sent":0,"bytes_total":100000,"eta_seconds":null})"));
    EXPECT_EQ(events[4],
              nlohmann::json::parse(
                  R"({"type":"progress","percent":3.0,"bytes_sent":3000,"bytes_total":100000,"eta_seconds":9.8})"));
}

TEST(LiveBoard, RedrawsEveryRowInPlaceWhenOneChanges)
{
    std::ostringstream out;
    LiveBoard board(out, 2);
    std::ostringstream unused;
    // Both progress objects write through the shared board, each into its own row (0 and 1), so
    // the stream they were given stays empty.
    UpdateProgress first(unused, UpdateProgress::Style::LiveLine, "A: ", {}, &board, 0);
    UpdateProgress second(unused, UpdateProgress::Style::LiveLine, "B: ", {}, &board, 1);
    first.show("init", 0.0);
    second.show("init", 0.0);
    second.show("init", 0.0);
    board.close();
    EXPECT_EQ(unused.str(), "") << "the rows go to the board";
    const std::string a = "A: init [--------------------] 0.0%";
    const std::string b = "B: init [--------------------] 0.0%";
    // The board first draws row 0 and a blank row 1. When row 1 changes, it moves up two lines
    // (ESC[2A) and redraws both rows, and ESC[K clears the rest of each line. The third show
    // repeats row 1 unchanged and adds nothing.
    EXPECT_EQ(out.str(), "\r" + a + "\x1b[K\n\r\x1b[K\n" + "\x1b[2A\r" + a + "\x1b[K\n\r" + b + "\x1b[K\n");
}

TEST(LiveBoard, ARowIsFittedToTheTerminalLineItsPortNameShortenedFirst)
{
    const std::string label = "LorvexSim#SimPort0#Port0: ";
    const std::string line = "upload [####################] 100.0%, 11.3 kB/s, 1:05 left";
    const struct {
        size_t columns;
        std::string row;
    } cases[] = {
        {0, label + line},
        {85, label + line},
        {80, "..im#SimPort0#Port0: " + line},
        {76, "..imPort0#Port0: upload [####################] 100.0%, 11.3 kB/s, 1:05 left"},
        {71, "..t0#Port0: upload [####################] 100.0%, 11.3 kB/s, 1:05 left"},
        {40, "..t0#Port0: upload [###################"},
        {1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        EXPECT_EQ(LiveBoard::fitted(label, line, c.columns), c.row);
    }
    // A three-character label is kept whole, and only the line is cut, to 19 characters.
    EXPECT_EQ(LiveBoard::fitted("P: ", line, 20), "P: upload [########");

    // Each redraw draws the fitted rows: none of them wraps.
    std::ostringstream out;
    // The third argument is the terminal width the board fits its rows to.
    LiveBoard board(out, 1, 40);
    board.set(0, label, line);
    EXPECT_EQ(out.str(), "\r..t0#Port0: upload [###################\x1b[K\n");
}
