// Every change of a job reaches its sink in order, and several jobs run side by side.
#include "ParallelUpdate.h"

#include "Platform.h"
#include "SimulatedCamera.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// 3000 bytes that need no escape and begin with the model name: three blocks.
std::string plainImage(const std::string& model)
{
    // Digits are appended by position: at size 9 it adds '9', at size 10 it adds '0'. Neither the
    // model name nor the digits hold any of the five escaped bytes, so 3000 bytes give payloads of
    // 1014, 1014 and 972.
    std::string image = model;
    while (image.size() < 3000)
        image += static_cast<char>('0' + image.size() % 10);
    return image;
}

// Keeps only Status events, in arrival order and as their text, so that a case can compare its
// whole sequence of steps at once.
std::vector<std::string> statusesOf(const std::vector<UpdateEvent>& events)
{
    std::vector<std::string> statuses;
    for (const UpdateEvent& event : events)
        if (event.kind == UpdateEvent::Kind::Status)
            statuses.push_back(updateStatusText(event.status));
    return statuses;
}

// What holds for the events of any one job, whatever its outcome.
void expectOrderlyEvents(const std::vector<UpdateEvent>& events, int32_t port, UpdateStatus finalStatus)
{
    // A failing ASSERT here returns only from this helper, and the calling test goes on with its
    // other checks.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, UpdateEvent::Kind::End) << "the end comes last";
    EXPECT_EQ(events.back().status, finalStatus);
    // Both start at zero, so the first event is compared against zero bytes sent and zero seconds.
    int64_t lastSent = 0;
    double lastSeconds = 0.0;
    size_t ends = 0;
    for (const UpdateEvent& event : events) {
        EXPECT_EQ(event.port, port);
        EXPECT_GE(event.seconds, lastSeconds) << "time stamps never go back";
        lastSeconds = event.seconds;
        // Ends are counted over every event, not just the last one, so an End that arrives before
        // other events is caught too.
        ends += event.kind == UpdateEvent::Kind::End ? 1 : 0;
        if (event.kind == UpdateEvent::Kind::Progress) {
            EXPECT_GE(event.bytesSent, lastSent);
            EXPECT_LE(event.bytesSent, event.bytesTotal);
            // Progress must equal the exact percentage of bytes sent. For example, 2028 of 3000
            // bytes gives 67.6.
            EXPECT_DOUBLE_EQ(event.progress, 100.0 * static_cast<double>(event.bytesSent) / event.bytesTotal);
            lastSent = event.bytesSent;
        }
    }
    EXPECT_EQ(ends, 1u);
}

TEST(UpdateEvents, EveryStatusChangeReachesTheSinkOnceInOrderWithBytesAndTimeStamps)
{
    // In the "port gives up on a block" case, write_refuse_at=24- refuses every library write from
    // call 24 on, which is the start of the second frame. The status therefore still reaches
    // upload before it becomes upload_failed.
    const std::string image = plainImage("LQ2048-CL");
    const struct {
        const char* name;
        const char* ini;
        const char* file;
        std::vector<std::string> statuses;
        UpdateStatus finalStatus;
    } cases[] = {
        {"done",
         "",
         "fw.bin",
         {"init", "load", "upload", "flash... please wait!", "reboot", "done"},
         UpdateStatusCode::Done},
        {"missing image", "", "missing.bin", {"init", "load", "file_open_failed"}, UpdateStatusCode::FileOpenFailed},
        {"refused image", "", "other.bin", {"init", "load", "invalid_file"}, UpdateStatusCode::InvalidFile},
        {"block refused",
         "block_bad_reply_at=2\n",
         "fw.bin",
         {"init", "load", "upload", "upload_failed"},
         UpdateStatusCode::UploadFailed},
        {"port gives up on a block",
         "write_refuse_at=24-\n",
         "fw.bin",
         {"init", "load", "upload", "upload_failed"},
         UpdateStatusCode::UploadFailed},
    };
    // Each case gets a fresh simulator, so an ini key such as block_bad_reply_at affects only that
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCamera camera("LQ2048-CL", c.ini);
        camera.dir.writeFile("fw.bin", image);
        // other.bin holds 2000 'z' bytes and has no model name at its start. The case that loads
        // it ends in invalid_file before any block is sent.
        camera.dir.writeFile("other.bin", std::string(2000, 'z'));
        QueltFirmwareUpdate job(&camera.port(), "LQ2048-CL", camera.dir.file(c.file).c_str(),
                                FirmwareImage::read(camera.dir.file(c.file).c_str()));
        std::vector<UpdateEvent> events;
        // Every event must come back carrying the 7 passed here, which expectOrderlyEvents checks.
        job.setEventSink(7, [&events](const UpdateEvent& event) { events.push_back(event); });
        job.upload();

        EXPECT_EQ(statusesOf(events), c.statuses);
        expectOrderlyEvents(events, 7, c.finalStatus);
        if (c.finalStatus == UpdateStatusCode::Done) {
            // The event just before the End is the final Done status, and it reports all 3000
            // bytes as both sent and total.
            const UpdateEvent& last = events[events.size() - 2];
            EXPECT_EQ(last.status, UpdateStatusCode::Done);
            EXPECT_EQ(last.bytesSent, static_cast<int64_t>(image.size()));
            EXPECT_EQ(last.bytesTotal, static_cast<int64_t>(image.size()));
        }
        // The port must already be closed when upload() returns, whatever the outcome.
        EXPECT_FALSE(camera.port().getSerial()->isOpen()) << "closed before the end was reported";
    }
}

TEST(UpdateEvents, JobsOnSeveralPortsRunSideBySideAndAFailureStopsOnlyItsOwn)
{
    // Two simulator libraries are installed in one directory, so a single container discovers
    // ports from both of them.
    quelt_test::SimDir dir;
    const std::string clserB = quelt_test::libraryFile("clserB");
    // Two libraries (independent copies), the first with two ports.
    dir.install(quelt_test::kSimLibrary,
                "timeout_scale=0.01\nports=2\nmodel=LQ2048-CL\nbaud=921600\n"
                "[port1]\nblock_bad_reply_at=2\n",
                quelt_test::SimDir::Install::Copy);
    // clserB has its own manufacturer and is installed as a Copy, so the two libraries are
    // independent copies.
    dir.install(clserB, "timeout_scale=0.01\nmodel=LQ2048-CL\nbaud=921600\nmanufacturer=LorvexB\n",
                quelt_test::SimDir::Install::Copy);
    // The image is 23000 bytes with no byte that needs escaping, which makes 23 blocks per job.
    const std::string image = plainImage("LQ2048-CL") + std::string(20000, 'q');
    dir.writeFile("fw.bin", image);
    auto container = std::make_unique<ClSerialContainer>(dir.path().c_str());
    // The first library supplies two ports and clserB supplies one.
    ASSERT_EQ(container->ports.count, 3);

    // The libraries come in the order the directory lists them.
    std::vector<std::unique_ptr<QueltFirmwareUpdate>> jobs;
    ParallelUpdate parallel;
    int32_t failing = -1;
    for (int32_t position = 0; position < 3; ++position) {
        ClSerialPort& port = *container->ports.items[position];
        // Only this port gets the [port1] section's bad reply at block 2, so its tag is recorded
        // as the one expected to fail.
        if (std::string(port.getName().c_str()) == "LorvexSim#SimPort1#Port1")
            failing = position * 10;
        port.open();
        jobs.push_back(std::make_unique<QueltFirmwareUpdate>(&port, "LQ2048-CL", dir.file("fw.bin").c_str(),
                                                             FirmwareImage::read(dir.file("fw.bin").c_str())));
        // Tags are the position times 10 (0, 10, 20). Because they differ from the positions, the
        // events show which tag each job was given.
        parallel.add(*jobs.back(), position * 10);
    }
    std::map<int32_t, std::vector<UpdateEvent>> byPort;
    std::vector<UpdateEvent> arrival;
    // The sequence's own pauses are not what is measured here.
    const platform::SleepHook realSleep = platform::setSleepHook([](uint32_t) {});
    parallel.run([&](const UpdateEvent& event) {
        byPort[event.port].push_back(event);
        arrival.push_back(event);
    });
    platform::setSleepHook(realSleep);

    ASSERT_NE(failing, -1);
    ASSERT_EQ(byPort.size(), 3u);
    std::vector<int32_t> good;
    for (const int32_t port : {0, 10, 20}) {
        expectOrderlyEvents(byPort[port], port,
                            port == failing ? UpdateStatusCode::UploadFailed : UpdateStatusCode::Done);
        if (port != failing)
            good.push_back(port);
    }
    // Side by side: each good camera was sent blocks before either of them had ended.
    size_t firstEnd = arrival.size();
    // The backward scan overwrites on every match, so it ends on the earliest End from a good
    // port. If there is none, the value stays at arrival.size().
    for (size_t i = arrival.size(); i-- > 0;)
        if (arrival[i].kind == UpdateEvent::Kind::End && arrival[i].port != failing)
            firstEnd = i;
    for (const int32_t port : good) {
        size_t firstBlock = arrival.size();
        // The same scan finds the earliest event from this port that reports bytes sent. If that
        // event comes before the first good End, both good jobs were uploading at once.
        for (size_t i = arrival.size(); i-- > 0;)
            if (arrival[i].port == port && arrival[i].bytesSent > 0)
                firstBlock = i;
        EXPECT_LT(firstBlock, firstEnd) << "port " << port;
    }
    // Unloading the libraries completes their records before they are read.
    container.reset();
    EXPECT_EQ(dir.image(0), image);
    // Port index 1 of the first library is the one that fails, so its camera never assembled an
    // image.
    EXPECT_FALSE(dir.hasImage(1)) << "the failed camera never got \"ee\"";
    EXPECT_EQ(dir.image(0, clserB), image);
    for (const int port : {0, 1})
        EXPECT_EQ(dir.ops(port).back(), "close");
    EXPECT_EQ(dir.ops(0, clserB).back(), "close");
}

} // namespace
