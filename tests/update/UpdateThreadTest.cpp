/*
 * Checks the worker thread that runs a firmware update for an UpdateOwner. The owner holds the job
 * pointer firmwareUpdate and the atomic updateThreadHandle marker, and startUpdateThread returns
 * the std::thread that runs the job. The tests check that the marker is set before the worker's
 * first pause and clear once it ends, and that the owner can read progress during the run. The
 * owner deletes the job only after it sees the marker clear. Pauses are caught through the
 * platform sleep hook so that the marker can be observed from the worker's side.
 */
#include "QueltFirmwareUpdate.h"

#include "SimulatedCamera.h"

#include <gtest/gtest.h>

#include "Platform.h"
#include "TestPlatform.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

TEST(UpdateThread, WithoutAnOwnerEndsAtOnce)
{
    // With a null owner the thread function returns 0 straight away.
    EXPECT_EQ(updateThread(nullptr), 0u);
}

// These are atomic because the sleep hook reads them on the worker thread while the test thread
// sets them.
std::atomic<UpdateOwner*> watchedOwner{nullptr};
std::atomic<int> pausesWithoutMarker{0};

// The worker's first act is a pause: the marker must already be set by then.
void checkMarkerOnPause(uint32_t)
{
    // Pauses count only while a round is running. Between rounds watchedOwner is null and the hook
    // ignores them.
    if (UpdateOwner* owner = watchedOwner.load())
        if (!owner->updateThreadHandle.load(std::memory_order_acquire))
            ++pausesWithoutMarker;
}

TEST(UpdateThread, TheMarkerIsSetBeforeTheWorkerRunsAndClearedWhenItEnds)
{
    SimulatedCamera camera("LQ2048-CL", "");
    // This replaces the hook that SimulatedCamera installed for its pause record, and the camera's
    // destructor clears it at the end.
    platform::setSleepHook(checkMarkerOnPause);
    pausesWithoutMarker = 0;
    // With missing.bin every job ends in FileOpenFailed, so the 100 rounds are short and give a
    // start-up race many chances to show.
    for (int round = 0; round < 100; ++round) {
        // Each upload closes the port, so it is reopened every round.
        camera.port().open();
        QueltFirmwareUpdate job(&camera.port(), "LQ2048-CL", camera.dir.file("missing.bin").c_str(),
                                FirmwareImage::read(camera.dir.file("missing.bin").c_str()));
        UpdateOwner owner;
        owner.firmwareUpdate = &job;
        watchedOwner = &owner;
        std::thread worker = startUpdateThread(owner);
        // The worker is joined before the check, so the marker must be clear once the worker has
        // ended.
        worker.join();
        watchedOwner = nullptr;
        ASSERT_FALSE(owner.updateThreadHandle.load(std::memory_order_acquire)) << "round " << round;
        ASSERT_EQ(job.getStatus(), UpdateStatusCode::FileOpenFailed);
    }
    EXPECT_EQ(pausesWithoutMarker.load(), 0);
}

TEST(UpdateThread, AWorkerWithoutAJobOnlyClearsTheMarker)
{
    UpdateOwner owner;
    std::thread worker = startUpdateThread(owner);
    worker.join();
    EXPECT_FALSE(owner.updateThreadHandle.load(std::memory_order_acquire));
}

TEST(UpdateThread, TheOwnerWatchesTheJobAndDeletesItOnceTheMarkerIsClear)
{
    SimulatedCamera camera("LQ2048-CL", "");
    std::string image = "LQ2048-CL";
    // Because 7 is odd, i*7 cycles through all 256 byte values. The 20009-byte image therefore
    // holds every escaped value and runs to many blocks.
    for (int i = 0; i < 20000; ++i)
        image += static_cast<char>(i * 7);
    camera.dir.writeFile("fw.bin", image);

    UpdateOwner owner;
    // The job is allocated with new because the owner deletes it later, and only after the marker
    // clears.
    owner.firmwareUpdate = new QueltFirmwareUpdate(&camera.port(), "LQ2048-CL", camera.dir.file("fw.bin").c_str(),
                                                   FirmwareImage::read(camera.dir.file("fw.bin").c_str()));
    std::thread worker = startUpdateThread(owner);

    // The owner's timer: reads status and progress while the worker writes them.
    double lastProgress = 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // This loop polls every 2 ms for at most 60 s, reading progress and status text while the
    // worker is writing them.
    while (owner.updateThreadHandle.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
        const double progress = owner.firmwareUpdate->getProgress();
        EXPECT_GE(progress, lastProgress);
        EXPECT_NE(owner.firmwareUpdate->getStatusText(), "unknown status");
        lastProgress = progress;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(owner.updateThreadHandle.load(std::memory_order_acquire)) << "the worker did not finish";
    // The final values are copied before the delete below, because the job no longer exists after
    // it.
    const std::string finalText = owner.firmwareUpdate->getStatusText().c_str();
    const double finalProgress = owner.firmwareUpdate->getProgress();
    delete owner.firmwareUpdate;
    owner.firmwareUpdate = nullptr;
    // The join comes after the delete, so only the marker tells the test that the worker is done
    // with the job.
    worker.join();

    EXPECT_EQ(finalText, "done");
    EXPECT_EQ(finalProgress, 100.0);
    // Unloading the simulator first completes the operations record and the reassembled image.
    camera.disconnect();
    EXPECT_EQ(camera.ops().back(), "close");
    EXPECT_EQ(camera.image(), image);
}

} // namespace
