// quelt-fwupgrade interrupted as a user at its terminal would, on every system: SIGINT, or
// a console Ctrl-Break (Ctrl-C under wine) on Windows.
#include "FwupgradeRun.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace cli_test;

namespace {

// Looks at what the program wrote, between bounded waits for its end, until seen holds;
// false when the program ended without it or a minute passed.
bool waitUntil(platform::ChildProcess& program, const std::function<bool()>& seen)
{
    for (int look = 0; look < 3000; ++look) {
        if (seen())
            return true;
        if (program.endsWithin(20))
            return seen();
    }
    return false;
}

} // namespace

TEST(Interrupt, DuringTheBlocksLeavesUpdateModeAndAfterEeOnlyTheSecondEndsAtOnce)
{
    const struct {
        const char* what;
        std::string ini;
        size_t imageSize;
        const char* seen; // on standard output before the first interrupt
        int interrupts;
        int status;
        const char* lastCommand;
        const char* record;
    } cases[] = {
        // A slow wire keeps the blocks going for longer than the test needs.
        {"during the blocks", quickSimulator + "baud=115200\n", 200000, "\"percent\":[1-9]", 1, 130, "x", "failed"},
        {"once after ee", "flash_seconds=5\n", 3000, "flash... please wait!", 1, 0, "vc8f3", "done"},
        {"twice after ee", "flash_silent=1\n", 3000, "flash... please wait!", 2, 130, "ee", "interrupted"},
    };
    const std::string notice = "the camera is writing its flash";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quelt_test::SimDir dir;
        dir.install(quelt_test::kSimLibrary, "model=QBT2048CL\n" + c.ini);
        dir.writeFile("fw.bin", "QBT2048CL" + std::string(c.imageSize - 9, '7'));
        dir.writeFile("cli.in", "");
        platform::ChildProcess program({QUELT_FWUPGRADE_PATH, "--clserial-path", dir.path(), "--json", "update",
                                        "--record", "record.jsonl", "fw.bin"},
                                       dir.path(), dir.file("cli.in"), dir.file("cli.out"), dir.file("cli.err"));
        ASSERT_TRUE(program.started());
        const std::regex seen(c.seen);
        ASSERT_TRUE(waitUntil(program, [&dir, &seen] {
            return std::regex_search(quelt_test::SimDir::readFile(dir.file("cli.out")), seen);
        })) << quelt_test::SimDir::readFile(dir.file("cli.out"));
        // The flash status comes a moment before "ee": the camera writes its flash once it got it.
        if (c.lastCommand != std::string("x")) {
            ASSERT_TRUE(waitUntil(program, [&dir] {
                const std::vector<std::string> sent = commandLines(dir.written(0));
                return std::find(sent.begin(), sent.end(), "ee") != sent.end();
            }));
        }
        for (int sent = 0; sent < c.interrupts; ++sent) {
            // The notice shows the first interrupt was taken before the next one comes.
            if (sent > 0) {
                ASSERT_TRUE(waitUntil(program, [&dir, &notice] {
                    return quelt_test::SimDir::readFile(dir.file("cli.err")).find(notice) != std::string::npos;
                }));
            }
            ASSERT_TRUE(program.interrupt());
        }
        EXPECT_EQ(program.finish(60000), c.status) << quelt_test::SimDir::readFile(dir.file("cli.err"));
        const std::vector<std::string> sent = commandLines(dir.written(0));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), c.lastCommand);
        const std::string err = quelt_test::SimDir::readFile(dir.file("cli.err"));
        EXPECT_EQ(err.find(notice) != std::string::npos, c.lastCommand != std::string("x")) << err;
        const std::vector<nlohmann::json> records =
            jsonLines(ownText(quelt_test::SimDir::readFile(dir.file("record.jsonl"))));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["status"], std::string(c.record));
    }
}
