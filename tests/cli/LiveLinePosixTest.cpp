// The live progress line, which the program draws only on a terminal: a pseudo-terminal here.
#include "FwupgradeRun.h"
#include "Terminal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace cli_test;

// Runs the updater through std::system on a second thread, its standard output sent to the
// pseudo-terminal, while this thread keeps draining the terminal until that thread ends, so the
// program never stalls on a full terminal. The simulated flash failure gives exit status 5. The
// captured text must be the camera line, then a stretch with no newline, then "write_flash_failed"
// on a line of its own. That stretch, split at carriage returns, must hold at least four bar
// redraws. Only "upload" redraws may show a rate and time left, their percentages never drop, and
// at least two are needed.
TEST(QueltFwupgrade, OnATerminalUpdateRedrawsOneLiveLineAndLeavesTheFinalStatusBelowIt)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    quelt_test::SimDir dir;
    // A wire slow enough for several redraws; the flash fails, so no ten-second restart follows.
    dir.install("clsersim.so", "model=QBT2048CL\nbaud=230400\nflash_result=flash error\n");
    std::string image(20000, '\x5a');
    image.replace(5000, 9, "QBT2048CL");
    dir.writeFile("fw.bin", image);
    const std::string command = "cd '" + dir.path() + "' && '" QUELT_FWUPGRADE_PATH "' --clserial-path '" + dir.path() +
                                "' update fw.bin >'" + terminal.name() + "' 2>cli.err </dev/null";
    // Read while the program writes: a terminal holds only so much unread.
    std::atomic<bool> ended{false};
    int raw = -1;
    std::thread program([&] {
        raw = std::system(command.c_str());
        ended = true;
    });
    std::string shown;
    while (!ended)
        shown += terminal.takeAvailable();
    program.join();
    shown += terminal.takeAvailable();
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 5);

    const std::string cameraLine = "QBT2048CL SN SN000001 Firmware 1.0.0 Lorvex Quelt camera simulator\n";
    ASSERT_EQ(shown.substr(0, cameraLine.size()), cameraLine);
    const std::string ending = "\nwrite_flash_failed\n";
    ASSERT_GE(shown.size(), cameraLine.size() + ending.size());
    ASSERT_EQ(shown.substr(shown.size() - ending.size()), ending);
    const std::string live = shown.substr(cameraLine.size(), shown.size() - cameraLine.size() - ending.size());
    EXPECT_EQ(live.find('\n'), std::string::npos) << "one line, redrawn in place";

    // The upload also shows its rate and the time left.
    const std::regex drawn(R"(([^\[]+) \[[#-]{20}\] (\d+\.\d)%(, \d+\.\d kB/s, \d+:\d\d left)? *)");
    std::vector<std::string> draws;
    std::istringstream parts(live);
    for (std::string part; std::getline(parts, part, '\r');)
        if (!part.empty())
            draws.push_back(part);
    ASSERT_GE(draws.size(), 4u) << live;
    EXPECT_EQ(live.front(), '\r');
    double lastUpload = 0.0;
    int uploads = 0;
    for (const std::string& draw : draws) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(draw, match, drawn)) << draw;
        EXPECT_TRUE(!match[3].matched || match[1] == "upload") << draw;
        if (match[1] == "upload") {
            EXPECT_GE(std::stod(match[2]), lastUpload) << draw;
            lastUpload = std::stod(match[2]);
            ++uploads;
        }
    }
    EXPECT_GE(uploads, 2) << "the upload redraws as it goes";
    EXPECT_EQ(draws.back().substr(0, draws.back().find_last_not_of(' ') + 1),
              "write_flash_failed [####################] 100.0%");
}
