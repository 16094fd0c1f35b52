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

namespace {

// Starts the program with its standard streams on the three files; false when it could not.
bool startProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                  const std::string& inputFile, const std::string& outputFile, const std::string& errorFile,
                  DWORD creationFlags, PROCESS_INFORMATION& process)
{
    if (arguments.empty())
        return false;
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
    bool started = false;
    if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = error;
        started = CreateProcessA(arguments[0].c_str(), &commandLine[0], nullptr, nullptr, TRUE, creationFlags, nullptr,
                                 workingDirectory.c_str(), &startup, &process) != FALSE;
    }
    for (HANDLE handle : {input, output, error})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    if (started)
        CloseHandle(process.hThread);
    return started;
}

// The exit code once the process ended within timeoutMs; else it is killed and the answer is -1.
int finishProcess(HANDLE process, uint32_t timeoutMs)
{
    DWORD exitCode = 0;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode))
        return static_cast<int>(exitCode);
    TerminateProcess(process, 1);
    return -1;
}

// A console control event reaches only the processes attached to the sender's console.
// A test started from a console shares it with its children; one started without (under
// wine with no terminal the process holds a stand-in that takes no control events, and
// AllocConsole refuses until it is let go) is given one of its own, hidden. The standard
// handles stay where they were. Under wine that console has a window: with no desktop
// running yet, its console process would start one, which keeps this process's output
// open for as long as windows are shown (the suite starts the desktop first).
bool ownConsole()
{
    DWORD attached = 0;
    if (GetConsoleProcessList(&attached, 1) != 0)
        return true;
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE former[3];
    for (int i = 0; i < 3; ++i)
        former[i] = GetStdHandle(streams[i]);
    FreeConsole();
    const bool made = AllocConsole() != FALSE;
    for (int i = 0; i < 3; ++i)
        SetStdHandle(streams[i], former[i]);
    if (made && GetConsoleWindow())
        ShowWindow(GetConsoleWindow(), SW_HIDE);
    return made;
}

} // namespace

int runProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
               const std::string& inputFile, const std::string& outputFile, const std::string& errorFile,
               uint32_t timeoutMs)
{
    PROCESS_INFORMATION process{};
    if (!startProcess(arguments, workingDirectory, inputFile, outputFile, errorFile, 0, process))
        return -1;
    const int status = finishProcess(process.hProcess, timeoutMs);
    CloseHandle(process.hProcess);
    return status;
}

struct ChildProcess::Impl {
    HANDLE process = nullptr;
    DWORD id = 0;
    bool endedByInterrupt = false;
};

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                           const std::string& inputFile, const std::string& outputFile, const std::string& errorFile)
    : impl(new Impl)
{
    static const bool console = ownConsole();
    PROCESS_INFORMATION process{};
    if (console && startProcess(arguments, workingDirectory, inputFile, outputFile, errorFile, CREATE_NEW_PROCESS_GROUP,
                                process)) {
        impl->process = process.hProcess;
        impl->id = process.dwProcessId;
    }
}

ChildProcess::~ChildProcess()
{
    finish(0);
}

bool ChildProcess::started() const
{
    return impl->process != nullptr;
}

bool ChildProcess::interrupt()
{
    if (!impl->process)
        return false;
    // The group's id is the child's. Wine's console makes no Ctrl-Break (its server answers
    // "not implemented"); there the group gets a Ctrl-C, which a program started in a group
    // of its own takes only once it asked for Ctrl-C again.
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, impl->id) || GenerateConsoleCtrlEvent(CTRL_C_EVENT, impl->id);
}

bool ChildProcess::endsWithin(uint32_t ms)
{
    return impl->process && WaitForSingleObject(impl->process, ms) == WAIT_OBJECT_0;
}

int ChildProcess::finish(uint32_t timeoutMs)
{
    if (!impl->process)
        return -1;
    const int status = finishProcess(impl->process, timeoutMs);
    CloseHandle(impl->process);
    impl->process = nullptr;
    impl->endedByInterrupt = status == static_cast<int>(STATUS_CONTROL_C_EXIT);
    return status;
}

bool ChildProcess::endedByInterrupt() const
{
    return impl->endedByInterrupt;
}

} // namespace platform
