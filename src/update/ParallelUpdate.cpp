#include "ParallelUpdate.h"

ParallelUpdate::~ParallelUpdate()
{
    joinWorkers();
    // The jobs may outlive the queue their sinks push into.
    for (UpdateOwner& owner : owners)
        owner.firmwareUpdate->setEventSink(-1, nullptr);
}

void ParallelUpdate::add(QueltFirmwareUpdate& job, int32_t port)
{
    job.setEventSink(port, [this](const UpdateEvent& event) { queue.push(event); });
    owners.emplace_back();
    owners.back().firmwareUpdate = &job;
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
        if (owner.updateThreadHandle.load(std::memory_order_acquire) && !ended &&
            !owner.firmwareUpdate->requestAbort())
            everyOneStops = false;
    }
    return everyOneStops;
}

void ParallelUpdate::run(const EventShower& show)
{
    for (UpdateOwner& owner : owners) {
        try {
            workers.push_back(startUpdateThread(owner));
        } catch (...) {
            // No thread to be had: the job runs here, its events wait in the queue.
            updateThread(&owner);
        }
    }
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
