// Several update jobs side by side, one worker each, their events handed in order
// to the thread that runs them.
#pragma once

#include "QueltFirmwareUpdate.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

// A lossless queue: workers push, one reader takes everything waiting.
template <class Event>
class EventQueue {
public:
    void push(const Event& event)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            waiting.push_back(event);
        }
        ready.notify_one();
    }

    // Waits until an event is waiting or timeoutMs have passed, then appends every
    // waiting event to events, oldest first.
    void waitAndTake(std::vector<Event>& events, uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> guard(mutex);
        ready.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !waiting.empty(); });
        events.insert(events.end(), waiting.begin(), waiting.end());
        waiting.clear();
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Event> waiting;
};
using UpdateEventQueue = EventQueue<UpdateEvent>;

class ParallelUpdate {
public:
    using EventShower = std::function<void(const UpdateEvent&)>;

    ParallelUpdate() = default;
    ParallelUpdate(const ParallelUpdate&) = delete;
    ParallelUpdate& operator=(const ParallelUpdate&) = delete;
    ~ParallelUpdate();

    // Before start: the job (the caller keeps it) reports its changes under port;
    // afterJob, when given, runs on its worker once it has ended.
    void add(QueltFirmwareUpdate& job, int32_t port, std::function<void()> afterJob = {});

    // Starts every worker, each waiting for release before it touches its camera: all or
    // none. False when a thread cannot be had; the workers started are then released
    // without their jobs and joined.
    bool start();
    // Lets the started workers run their jobs, or (go false) end without them; run or
    // the destructor joins them.
    void release(bool go);

    // Shows each event on this thread as it arrives, until every job has ended; then the
    // workers are joined. Without start, it starts and releases them itself.
    void run(const EventShower& show);

    // Asks every job still running to stop (QueltFirmwareUpdate::requestAbort);
    // false when one of them has already sent "ee" and finishes on its own. May be
    // called from another thread while run runs.
    bool requestAbort();

    // The longest wait for the next event before the workers are looked at again.
    static constexpr uint32_t waitMs = 250;

private:
    bool everyWorkerEnded() const;
    void joinWorkers();

    UpdateEventQueue queue;
    // Owners stay where they are: their workers hold their addresses.
    std::list<UpdateOwner> owners;
    std::list<std::function<void()>> afterJobs; // beside owners, in the same order
    std::vector<std::thread> workers;
    bool started = false;
    enum class Gate { Closed, Go, Cancel };
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    Gate gate = Gate::Closed;
};
