// What only the tests ask of the system, beside the program's platform layer.
#pragma once

#include "PlatformCommon.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Installs a hook that sleepMs goes through (nullptr restores the real sleep); returns
// the previous one.
SleepHook setSleepHook(SleepHook hook);

// Environment variables of this process; reading an unset one gives "".
std::string environmentVariable(const std::string& name);
void setEnvironmentVariable(const std::string& name, const std::string& value); // "" removes it

// Starts a program (arguments[0], a path) in the working directory with standard
// input read from one file and standard output and error written to two others,
// and waits for its end at most timeoutMs, killing it after. The exit status, or -1
// when it could not start or was killed.
int runProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
               const std::string& inputFile, const std::string& outputFile, const std::string& errorFile,
               uint32_t timeoutMs);

// A program started as runProcess starts it, that can be interrupted meanwhile as a
// user at its terminal would: SIGINT, or on Windows a console Ctrl-Break that reaches
// it alone (the child runs in a process group of its own, in this process's console).
// Killed at the end of the object when it still runs.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                 const std::string& inputFile, const std::string& outputFile, const std::string& errorFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const;
    // False when the interrupt could not be sent.
    bool interrupt();
    // Waits at most ms for the program's end; true when it has ended.
    bool endsWithin(uint32_t ms);
    // Waits at most timeoutMs for the program's end, killing it after. The exit status,
    // or -1 when it never started or was killed.
    int finish(uint32_t timeoutMs);
    // After finish: the interrupt ended the program before it took interrupts over (the
    // default action of SIGINT; on Windows the system's Ctrl-C exit code).
    bool endedByInterrupt() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace platform
