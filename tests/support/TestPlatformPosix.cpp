/*
 * POSIX side of the test-only platform layer. Environment variables go through getenv, setenv and
 * unsetenv. A ChildProcess starts its program with posix_spawn, with standard streams redirected
 * to files. It waits for the program's end with a bound through a pidfd, and finish reaps it with
 * waitpid. Impl's pid and descriptor are the state every method shares, and finish resets both, so
 * the destructor, interrupt and a second finish then do nothing. runProcess is simply a
 * ChildProcess that is finished at once.
 */
#include "TestPlatform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string environmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // An unset variable and one set to "" both give "".
    return value ? value : "";
}

void setEnvironmentVariable(const std::string& name, const std::string& value)
{
    // Setting a variable to "" therefore removes it rather than leaving it set and empty.
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

int runProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
               const std::string& inputFile, const std::string& outputFile, const std::string& errorFile,
               uint32_t timeoutMs)
{
    // After finish the temporary's pid is -1, so its destructor neither kills nor waits again.
    return ChildProcess(arguments, workingDirectory, inputFile, outputFile, errorFile).finish(timeoutMs);
}

struct ChildProcess::Impl {
    // -1 when the child never started or has already been reaped; every method tests pid > 0
    // before acting.
    pid_t pid = -1;
    // The child's end is waited for through a descriptor, so the wait can have a bound.
    int ended = -1;
    // Set only by finish, from the status waitpid reports.
    bool endedByInterrupt = false;
};

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                           const std::string& inputFile, const std::string& outputFile, const std::string& errorFile)
    : impl(new Impl)
{
    // No program to run: pid stays -1, so started is false and finish answers -1.
    if (arguments.empty())
        return;
    // posix_spawn wants a null-ended array of char*; the pointers stay valid because arguments
    // outlives the spawn.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so the three files below are opened relative
    // to workingDirectory.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
    // Output and error files are created or truncated; the input file is opened read-only and is
    // never created.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    // argv[0] is taken as a path, with no PATH search, and the child inherits this process's
    // environment.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        impl->pid = child;
        // pidfd_open can fail with -1, and the waits below then fall back to other means.
        impl->ended = pidfd_open(child, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (impl->pid <= 0)
        return;
    // Killing a child that has already ended but is not yet reaped does no harm, and finish(0)
    // then reaps it.
    kill(impl->pid, SIGKILL);
    finish(0);
}

bool ChildProcess::started() const
{
    return impl->pid > 0;
}

bool ChildProcess::interrupt()
{
    // Until finish reaps it, the process id stays the child's, even once it has ended.
    return impl->pid > 0 && kill(impl->pid, SIGINT) == 0;
}

bool ChildProcess::endsWithin(uint32_t ms)
{
    if (impl->pid <= 0)
        return false;
    // A pidfd polls readable once the process has ended.
    pollfd watched{impl->ended, POLLIN, 0};
    int ready = 0;
    // Without the descriptor (a kernel before pidfd_open) the pause is a plain one, then one look.
    while ((ready = poll(&watched, impl->ended >= 0 ? 1 : 0, static_cast<int>(ms))) < 0 && errno == EINTR) {
    }
    if (impl->ended >= 0)
        return ready > 0;
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped so finish can still collect its status. With WNOHANG,
    // si_pid stays 0 while the child still runs.
    return waitid(P_PID, static_cast<id_t>(impl->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

int ChildProcess::finish(uint32_t timeoutMs)
{
    if (impl->pid <= 0)
        return -1;
    // Without the descriptor the end is waited for without a bound.
    const bool inTime = impl->ended < 0 || endsWithin(timeoutMs);
    if (!inTime)
        kill(impl->pid, SIGKILL);
    int status = 0;
    while (waitpid(impl->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Clearing pid keeps interrupt and the destructor from signalling a process id the system may
    // now hand to another process.
    impl->pid = -1;
    if (impl->ended >= 0)
        close(impl->ended);
    impl->ended = -1;
    // A child stopped by SIGINT's default action gives true and returns -1. One that handles
    // SIGINT and calls exit(130) gives false and returns 130.
    impl->endedByInterrupt = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    return inTime && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::endedByInterrupt() const
{
    return impl->endedByInterrupt;
}

} // namespace platform
