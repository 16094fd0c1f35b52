/*
 * Feeds colour-escaped text to AnsiColourText in chunks and compares the runs it yields with
 * expected text and colours, where -1 is the default colour. The cases show normal codes mapping
 * to 0 to 7 and bright ones to 8 to 15, e.g. 91 to 9 and 107 to 15.
 */
#include "AnsiColourText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A plain copy of a run, so EXPECT_EQ can compare whole vectors.
struct ColourRun {
    std::string text;
    int foreground;
    int background;
    bool operator==(const ColourRun& other) const
    {
        return text == other.text && foreground == other.foreground && background == other.background;
    }
};

// Lets gtest print the runs of a failed comparison.
std::ostream& operator<<(std::ostream& out, const ColourRun& run)
{
    return out << "{\"" << run.text << "\", " << run.foreground << ", " << run.background << "}";
}

// All chunks go to one decoder in order, so a sequence split across writes is finished on a later
// call.
std::vector<ColourRun> decodeAll(AnsiColourText& decoder, const std::vector<std::string>& chunks)
{
    std::vector<ColourRun> runs;
    for (const std::string& chunk : chunks)
        for (const AnsiColourRun& run : decoder.decode(chunk.data(), chunk.size()))
            runs.push_back({run.text, run.foreground, run.background});
    return runs;
}

TEST(AnsiColourTextTest, DecodesThePlatformsColourSequences)
{
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<ColourRun> runs;
    } cases[] = {
        {"plain text keeps the default colours", {"hello\tworld\n"}, {{"hello\tworld\n", -1, -1}}},
        {"INFO, light grey on black", {"\033[0;37;40mINFO line\n"}, {{"INFO line\n", 7, 0}}},
        {"ERROR, bright red", {"\033[0;91;40mERROR\n"}, {{"ERROR\n", 9, 0}}},
        {"CRITICAL, black on bright red", {"\033[0;30;101mCRITICAL"}, {{"CRITICAL", 0, 9}}},
        {"bright white on bright white", {"\033[0;97;107mx"}, {{"x", 15, 15}}},
        {"a sequence split between writes", {"a\033[0;9", "2;4", "4mb"}, {{"a", -1, -1}, {"b", 10, 4}}},
        {"reset and default colours",
         {"\033[0;93;41mw\033[0mx\033[95my\033[39;49mz"},
         {{"w", 11, 1}, {"x", -1, -1}, {"y", 13, -1}, {"z", -1, -1}}},
        {"empty parameters reset", {"\033[0;32;40mg\033[mh\033[;34mi"}, {{"g", 2, 0}, {"h", -1, -1}, {"i", 4, -1}}},
        {"other sequences and control bytes are dropped", {"a\033[2Jb\r\n\007c\033(d"}, {{"ab\ncd", -1, -1}}},
        {"numbers too large for a colour", {"\033[9999999999999999999999999;31mr"}, {{"r", 1, -1}}},
        {"an endless sequence is abandoned",
         {"\033[" + std::string(100, '1') + "m!"},
         {{std::string(100 - 33, '1') + "m!", -1, -1}}},
        {"bytes from the camera pass as they are", {"\xf0\x80 ok"}, {{"\xf0\x80 ok", -1, -1}}},
    };
    // A fresh decoder per case keeps a half-read sequence from reaching the next case.
    for (const auto& entry : cases) {
        AnsiColourText decoder;
        EXPECT_EQ(decodeAll(decoder, entry.chunks), entry.runs) << entry.name;
    }
}

} // namespace
