#include "ParallelUpdate.h"

ParallelUpdate::~ParallelUpdate()
{
    // Workers never released would wait at the gate for ever.
    if (started && gate == Gate::Closed)
        release(false);
    joinWorkers();
    // The jobs may outlive the queue their sinks push into.
    for (UpdateOwner& owner : owners)
        owner.firmwareUpdate->setEventSink(-1, nullptr);
}

void ParallelUpdate::add(QueltFirmwareUpdate& job, int32_t port, std::function<void()> afterJob)
{
    job.setEventSink(port, [this](const UpdateEvent& event) { queue.push(event); });
    owners.emplace_back();
    owners.back().firmwareUpdate = &job;
    afterJobs.push_back(std::move(afterJob));
}

bool ParallelUpdate::start()
{
    started = true;
    const auto mayRun = [this] {
        std::unique_lock<std::mutex> guard(gateMutex);
        gateChanged.wait(guard, [this] { return gate != Gate::Closed; });
        return gate == Gate::Go;
    };
    auto afterJob = afterJobs.begin();
    for (UpdateOwner& owner : owners) {
        try {
            workers.push_back(startUpdateThread(owner, mayRun, *afterJob++));
        } catch (...) {
            release(false);
            joinWorkers();
            return false;
        }
    }
    return true;
}

void ParallelUpdate::release(bool go)
{
    {
        const std::lock_guard<std::mutex> guard(gateMutex);
        gate = go ? Gate::Go : Gate::Cancel;
    }
    gateChanged.notify_all();
}

bool ParallelUpdate::everyWorkerEnded() const
{
    for (const UpdateOwner& owner : owners)
        if (owner.updateThreadHandle.load(std::memory_order_acquire))
            return false;
    return true;
}

void ParallelUpdate::joinWorkers()
{
    for (std::thread& worker : workers)
        if (worker.joinable())
            worker.join();
    workers.clear();
}

bool ParallelUpdate::requestAbort()
{
    bool everyOneStops = true;
    for (UpdateOwner& owner : owners) {
        // A job with its final status has nothing left to stop, though its worker may not be gone yet.
        const bool ended = owner.firmwareUpdate->getStatus() >= UpdateStatusCode::Done;
        if (owner.updateThreadHandle.load(std::memory_order_acquire) && !ended && !owner.firmwareUpdate->requestAbort())
            everyOneStops = false;
    }
    return everyOneStops;
}

void ParallelUpdate::run(const EventShower& show)
{
    if (!started && start())
        release(true);
    size_t ended = 0;
    std::vector<UpdateEvent> events;
    while (ended < owners.size()) {
        // Looked at before the wait: once every worker is gone, this take is the last.
        const bool workersGone = everyWorkerEnded();
        events.clear();
        queue.waitAndTake(events, workersGone ? 0 : waitMs);
        for (const UpdateEvent& event : events) {
            ended += event.kind == UpdateEvent::Kind::End ? 1 : 0;
            show(event);
        }
        if (workersGone)
            break;
    }
    joinWorkers();
}
