#include "TestPlatform.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

namespace {

// One argument as the C runtime's command line parser gives it back.
std::string quotedArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char character : argument) {
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote.
        quoted.append(character == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

} // namespace

std::string environmentVariable(const std::string& name)
{
    std::string value(256, '\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableA(name.c_str(), &value[0], static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

void setEnvironmentVariable(const std::string& name, const std::string& value)
{
    // Through the C runtime, so that its own copy of the environment agrees with the system's.
    _putenv_s(name.c_str(), value.c_str());
}

int runProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
               const std::string& inputFile, const std::string& outputFile, const std::string& errorFile,
               uint32_t timeoutMs)
{
    if (arguments.empty())
        return -1;
    std::string commandLine;
    for (const std::string& argument : arguments)
        commandLine += (commandLine.empty() ? "" : " ") + quotedArgument(argument);
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE input = CreateFileA(inputFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE output = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE error = CreateFileA(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    int status = -1;
    if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = error;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(arguments[0].c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                           workingDirectory.c_str(), &startup, &process)) {
            DWORD exitCode = 0;
            if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &exitCode))
                status = static_cast<int>(exitCode);
            else
                TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    for (HANDLE handle : {input, output, error})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    return status;
}

} // namespace platform
