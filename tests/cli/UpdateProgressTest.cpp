/*
 * Tests UpdateProgress, which turns (status, percent) samples into output in three styles: Lines,
 * LiveLine and Json. The static render builds one "status [bar] percent%" line with a 20-cell bar
 * and one decimal, clamped to the 0 to 100 range. Each test drives the samples through show and
 * then one call to finish, and compares the text written to the stream. The checks show that a
 * repeated status or an unchanged progress step prints nothing.
 */
#include "UpdateProgress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Sample = std::pair<std::string, double>;

// Feeds every sample to show, then the last one to finish, and returns everything written to the
// stream.
std::string shown(UpdateProgress::Style style, const std::vector<Sample>& samples, const Sample& last)
{
    std::ostringstream out;
    UpdateProgress progress(out, style);
    for (const Sample& sample : samples)
        progress.show(sample.first, sample.second);
    progress.finish(last.first, last.second);
    return out.str();
}

// Contains repeats and small steps, so the Lines output below shows which samples are dropped: the
// second "init", 4.9, 19.9 and the repeated 37.5.
const std::vector<Sample> typicalRun = {
    {"init", 0.0},     {"init", 0.0},    {"load", 0.0},    {"upload", 0.0},  {"upload", 4.9},
    {"upload", 12.5},  {"upload", 19.9}, {"upload", 37.5}, {"upload", 37.5}, {"flash... please wait!", 100.0},
    {"reboot", 100.0},
};

} // namespace

TEST(UpdateProgress, RendersStatusBarAndOneDecimalClampingWhatIsOutOfRange)
{
    // The bar fills one cell per whole 5%, rounded down, while the label rounds to one decimal. So
    // 37.54 gives 7 cells and "37.5", and 99.99 gives 19 cells but "100.0". NaN is shown as 0.
    const struct {
        double percent;
        const char* line;
    } cases[] = {
        {0.0, "upload [--------------------] 0.0%"},          {37.54, "upload [#######-------------] 37.5%"},
        {99.99, "upload [###################-] 100.0%"},      {100.0, "upload [####################] 100.0%"},
        {250.0, "upload [####################] 100.0%"},      {-3.0, "upload [--------------------] 0.0%"},
        {std::nan(""), "upload [--------------------] 0.0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateProgress::render("upload", c.percent), c.line) << c.percent;
}

TEST(UpdateProgress, OffATerminalPrintsALinePerStatusChangeAndPerWholeTenPercentEndingWithTheStatus)
{
    // 12.5 is printed because it enters the 10% step and 37.5 because it enters the 30% step,
    // while 4.9 and 19.9 stay in a step already shown. finish prints the bar line with its status
    // and then the status alone.
    EXPECT_EQ(shown(UpdateProgress::Style::Lines, typicalRun, {"done", 100.0}),
              "init [--------------------] 0.0%\n"
              "load [--------------------] 0.0%\n"
              "upload [--------------------] 0.0%\n"
              "upload [##------------------] 12.5%\n"
              "upload [#######-------------] 37.5%\n"
              "flash... please wait! [####################] 100.0%\n"
              "reboot [####################] 100.0%\n"
              "done [####################] 100.0%\n"
              "done\n");
}

TEST(UpdateProgress, AFailureKeepsTheLastProgressBesideItsText)
{
    EXPECT_EQ(shown(UpdateProgress::Style::Lines, {{"upload", 37.5}}, {"upload_failed", 37.5}),
              "upload [#######-------------] 37.5%\n"
              "upload_failed [#######-------------] 37.5%\n"
              "upload_failed\n");
}

TEST(UpdateProgress, OnATerminalRedrawsOneLineInPlaceWhenItChangesThenLeavesTheFinalStatusBelowIt)
{
    // The repeated identical sample is not redrawn; a single "\r" line stands for it.
    const std::string first = "flash... please wait! [####################] 100.0%";
    const std::string last = "done [####################] 100.0%";
    // The shorter final line is padded with spaces to the earlier line's length, so no text from
    // that line is left over on the terminal.
    const std::string blanks(first.size() - last.size(), ' ');
    EXPECT_EQ(shown(UpdateProgress::Style::LiveLine,
                    {{"flash... please wait!", 100.0}, {"flash... please wait!", 100.0}}, {"done", 100.0}),
              "\r" + first + "\r" + last + blanks + "\ndone\n");
}

TEST(UpdateProgress, AsJsonSendsEachStatusChangeAndEachProgressTenthOnce)
{
    // 37.51 and 37.54 both round to 37.5, so only one progress event is sent. The upload at 0.0
    // sends no progress, because 0.0 was already sent after init. finish at an unchanged percent
    // sends only its status.
    const std::string out =
        shown(UpdateProgress::Style::Json, {{"init", 0.0}, {"upload", 0.0}, {"upload", 37.51}, {"upload", 37.54}},
              {"upload_failed", 37.54});
    std::istringstream lines(out);
    std::vector<nlohmann::json> events;
    for (std::string line; std::getline(lines, line);)
        events.push_back(nlohmann::json::parse(line));
    const std::vector<nlohmann::json> expected = {
        {{"type", "status"}, {"status", "init"}},          {{"type", "progress"}, {"percent", 0.0}},
        {{"type", "status"}, {"status", "upload"}},        {{"type", "progress"}, {"percent", 37.5}},
        {{"type", "status"}, {"status", "upload_failed"}},
    };
    EXPECT_EQ(events, expected);
    // Checks the serialized text itself, since the parsed objects compare equal whatever order
    // their keys are in.
    EXPECT_EQ(out.find("{\"type\":\"status\""), 0u) << "the type leads each object";
}
