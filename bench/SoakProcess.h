// What the soak watches of its own process over many runs.
#pragma once

struct ProcessFigures {
    long descriptors = -1; // open file descriptors
    long threads = -1;
    long rssKiB = -1; // resident memory
};

ProcessFigures processFigures();

// Before any thread starts: makes the resident figure follow what is held.
void holdMemoryInOneArena();

#include <cstdint>
#include <string>
#include <vector>

// How a program started by runInterrupted ended.
struct ChildEnd {
    bool started = false;
    bool signalled = false; // ended by a signal: status is its number
    int status = -1;
};

// Runs a program in the folder, standard input from the null device and its output
// and errors into two files, sends it an interrupt (SIGINT, as Ctrl-C; on Windows a
// console Ctrl-Break, a Ctrl-C under wine) after interruptMs unless it has ended by then,
// and kills it after timeoutMs more. On Windows a child the interrupt itself ended counts
// as ended by SIGINT.
ChildEnd runInterrupted(const std::vector<std::string>& arguments, const std::string& folder, const std::string& output,
                        const std::string& errors, uint32_t interruptMs, uint32_t timeoutMs);
