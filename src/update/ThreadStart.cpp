/*
 * Starts every update thread through one function, where an installed hook can refuse a start so
 * it fails the way a lack of threads would.
 */
#include "ThreadStart.h"

#include <atomic>
#include <system_error>

namespace {

std::atomic<ThreadStartHook> startHook{nullptr};

} // namespace

std::thread startThread(std::function<void()> body)
{
    if (const ThreadStartHook hook = startHook.load(); hook && !hook())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
}

ThreadStartHook setThreadStartHook(ThreadStartHook hook)
{
    return startHook.exchange(hook);
}
