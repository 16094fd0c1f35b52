#include "SoakProcess.h"

#include "BenchMemory.h"

#include <malloc.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

long openDescriptors()
{
    std::error_code failed;
    long count = 0;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", failed), end; !failed && entry != end;
         entry.increment(failed))
        ++count;
    // The listing holds one of its own while it runs.
    return failed ? -1 : count - 1;
}

} // namespace

void holdMemoryInOneArena()
{
    // Each worker thread would get an arena of its own that keeps what was freed in it
    // for later: the resident figure would follow the largest image so far, not what is held.
    mallopt(M_ARENA_MAX, 1);
}

ProcessFigures processFigures()
{
    // Free heap pages go back to the system first, so that what stays resident is what
    // is held, not what the allocator keeps for later.
    malloc_trim(0);
    return {openDescriptors(), processStatusField("Threads:"), rssKiB()};
}

ChildEnd runInterrupted(const std::vector<std::string>& arguments, const std::string& folder, const std::string& output,
                        const std::string& errors, uint32_t interruptMs, uint32_t timeoutMs)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ChildEnd end;
    const pid_t pid = fork();
    if (pid < 0)
        return end;
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(folder.c_str()) != 0 || in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    end.started = true;
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(interruptMs), [&] { return ended; }))
            kill(pid, SIGINT);
        if (!changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended; }))
            kill(pid, SIGKILL);
    });
    // Waited for without reaping it, so that the watcher never signals a reused process id.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        const std::lock_guard<std::mutex> guard(mutex);
        ended = true;
    }
    changed.notify_all();
    watcher.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.signalled = WIFSIGNALED(status);
    end.status = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    return end;
}
