// Runs quelt-fwupgrade as its own process against the camera simulator and reads what it printed.
#pragma once

#include "Platform.h"
#include "SimDir.h"
#include "TestPlatform.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The words of a command line as a shell splits them: at blanks, 'quoted' parts kept whole.
inline std::vector<std::string> shellWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char character : text) {
        if (character == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (character == ' ' && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += character;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// Runs the program in dir (its working directory, so the log lands there too),
// pointed at dir as its Camera Link directory. args is shell text; input is its
// standard input.
inline ProgramRun runFwupgrade(const quelt_test::SimDir& dir, const std::string& args, const std::string& input = "")
{
    dir.writeFile("cli.in", input);
    std::vector<std::string> command = {QUELT_FWUPGRADE_PATH, "--clserial-path", dir.path()};
    for (const std::string& word : shellWords(args))
        command.push_back(word);
    ProgramRun run;
    // Far beyond any command's own pauses: a hung program fails its test instead of stalling the suite.
    run.status =
        platform::runProcess(command, dir.path(), dir.file("cli.in"), dir.file("cli.out"), dir.file("cli.err"), 90000);
    run.out = quelt_test::SimDir::readFile(dir.file("cli.out"));
    run.err = quelt_test::SimDir::readFile(dir.file("cli.err"));
    return run;
}

// The program's own text as it reaches a file or pipe: standard output and error
// translate "\n" to "\r\n" on Windows. Bytes from the camera pass untranslated.
inline std::string ownText(const std::string& text)
{
    std::string translated;
    for (const char character : text)
        translated += character == '\n' ? std::string(QUELT_TEXT_LINE_END) : std::string(1, character);
    return translated;
}

// The program's own lines, without their line ends.
inline std::vector<std::string> linesOf(const std::string& text)
{
    const std::string lineEnd = QUELT_TEXT_LINE_END;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(lineEnd, start)) != std::string::npos; start = end + lineEnd.size())
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

inline std::vector<nlohmann::json> jsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : linesOf(text))
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

// The command lines the host sent on a port.
inline std::vector<std::string> commandLines(const std::string& written)
{
    // The host's line ends, whatever the platform: each line ends in LF, mostly after a CR.
    std::vector<std::string> lines;
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    return lines;
}

// Quick time-outs for silent cameras; the host's own pauses stay as they are.
inline const std::string quickSimulator = "timeout_scale=0.01\n";

} // namespace cli_test
