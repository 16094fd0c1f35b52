// Every thread of an update run starts here: the one place where a thread that cannot
// be had shows, and where a test makes that happen.
#pragma once

#include <functional>
#include <thread>

// Runs body on a thread of its own; throws std::system_error when none can be had.
std::thread startThread(std::function<void()> body);

// Asked before each start; false makes that start fail. Returns the previous hook;
// nullptr: every start is attempted.
using ThreadStartHook = bool (*)();
ThreadStartHook setThreadStartHook(ThreadStartHook hook);
