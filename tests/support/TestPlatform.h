// What only the tests ask of the system, beside the program's platform layer.
#pragma once

#include "PlatformCommon.h"

#include <cstdint>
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

} // namespace platform
