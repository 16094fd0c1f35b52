// Updates a random image through the camera simulator with wire timing and
// compares the time taken with the time the bytes need on the wire.
//
//   quelt_upload_bench [image bytes = 262144] [baud = 115200] [sim | pty]
//
// sim: the simulator library (clsersim.so); pty: clsertty.so over a
// pseudo-terminal, with quelt-camsim as the camera.

#include "QueltFirmwareUpdate.h"
#include "SerialLines.h"
#include "SimDir.h"
#include "UpdateFrame.h"

#include "BenchImage.h"
#include "BenchMemory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const char* const model = "LQ2048-CL";

// Block-phase byte counts for each direction; both are added together and priced at 10 bits a byte
// to give the ideal wire time.
struct WireBytes {
    uint64_t toCamera = 0;
    uint64_t fromCamera = 0;
};

// The block phase on the wire: every frame out, and the simulator's two reply
// lines back ("FlashInd idx <index>" and "ok", each ending in CR LF).
WireBytes blockPhaseBytes(const std::string& image)
{
    WireBytes bytes;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(image.data());
    const int32_t size = static_cast<int32_t>(image.size());
    UpdateFrame::Frame frame;
    // buildBlock returns the position after the block it built, so the loop ends once a block
    // reaches the image's end; an empty image builds no frame and counts nothing.
    for (int32_t position = 0; position < size;) {
        position = UpdateFrame::buildBlock(data, size, position, frame);
        bytes.toCamera += static_cast<uint64_t>(frame.length);
        // snprintf with a null buffer only counts the characters of the index line. The index is
        // the position after the block, in hex, and the 4 covers "ok" with its CR LF. For example,
        // position 1014 gives "FlashInd idx 3F6\r\n", which is 18 bytes, plus 4 makes 22.
        bytes.fromCamera += static_cast<uint64_t>(std::snprintf(nullptr, 0, "FlashInd idx %X\r\n", position)) + 4;
    }
    return bytes;
}

double cpuSeconds()
{
    // Processor time as std::clock reports it; only differences between two calls are used, so its
    // starting point does not matter.
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    // strtoul reads text without digits as 0. An image size of 0 passes, but a baud of 0 is
    // refused below, since it divides the wire time.
    const size_t imageSize = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256 * 1024;
    const unsigned long baud = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 115200;
    const std::string line = argc > 3 ? argv[3] : "sim";
    if (baud == 0 || (line != "sim" && line != "pty")) {
        std::fprintf(stderr, "usage: %s [image bytes] [baud > 0] [sim | pty]\n", argv[0]);
        // Exit code 2 marks wrong arguments; 1 marks a failed run.
        return 2;
    }

    quelt_test::SimDir dir;
    const std::string camera = "baud=" + std::to_string(baud) + "\nmodel=" + model + "\n";
    std::unique_ptr<serial_test::CamSim> camsim;
    if (line == "sim") {
        // The simulator library gets both the rate and the model from its settings.
        dir.install("clsersim.so", camera);
    } else {
        // At 115200 the camera takes the rate the program set on the line.
        const std::string lineRate = "model=" + std::string(model) + "\n";
        // At any other rate, the camera is told its rate outright.
        camsim = std::make_unique<serial_test::CamSim>(dir, baud == 115200 ? lineRate : camera);
        serial_test::installClsertty(dir, serial_test::portSection(camsim->device));
    }
    const std::string image = randomImage(imageSize, model);
    dir.writeFile("fw.bin", image);
    // Taken before the container and the job exist, as the baseline for the peak printed at the
    // end.
    const long rssBeforeKiB = peakRssKiB();

    ClSerialContainer container(dir.path().c_str());
    if (container.ports.count < 1) {
        std::fprintf(stderr, "the simulator was not found in %s\n", dir.path().c_str());
        return 1;
    }
    ClSerialPort& port = *container.ports.items[0];
    port.open();
    // The port is always set to 115200 here, whatever rate was asked for.
    port.setBaudRate(CL_BAUDRATE_115200);

    QueltFirmwareUpdate job(&port, model, dir.file("fw.bin").c_str(), FirmwareImage::read(dir.file("fw.bin").c_str()));
    UpdateOwner owner;
    owner.firmwareUpdate = &job;

    const Clock::time_point start = Clock::now();
    const double cpuStart = cpuSeconds();
    // A zero time point means "not seen yet", so each phase bound is taken only once.
    Clock::time_point uploadStart{}, uploadEnd{};
    double cpuUploadStart = 0.0, cpuUploadEnd = 0.0;
    std::thread worker = startUpdateThread(owner);
    // Watch the stages the way the window does, only more often.
    while (owner.updateThreadHandle.load(std::memory_order_acquire)) {
        const UpdateStatus status = job.getStatus();
        if (status == UpdateStatusCode::Upload && uploadStart == Clock::time_point{}) {
            uploadStart = Clock::now();
            cpuUploadStart = cpuSeconds();
        }
        // The upload ends at the first sampled status ordered after Upload, whichever stage that
        // is.
        if (status > UpdateStatusCode::Upload && uploadEnd == Clock::time_point{}) {
            uploadEnd = Clock::now();
            cpuUploadEnd = cpuSeconds();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    const Clock::time_point end = Clock::now();
    const double cpuTotal = cpuSeconds() - cpuStart;

    const WireBytes phase = blockPhaseBytes(image);
    // Each byte takes 10 bits on the wire: start, eight data bits and stop. For example, 11520
    // bytes at 115200 baud take 1 s.
    const double phaseWire = static_cast<double>(phase.toCamera + phase.fromCamera) * 10.0 / baud;
    const double phaseWall = secondsBetween(uploadStart, uploadEnd);
    const double phaseCpu = cpuUploadEnd - cpuUploadStart;
    const double totalWall = secondsBetween(start, end);
    const long peakKiB = peakRssKiB();

    std::printf("%s: ", line == "sim" ? "simulator library" : "clsertty.so over a pty to quelt-camsim");
    std::printf("image %zu bytes at %lu baud: final status \"%s\"\n", imageSize, baud, job.getStatusText().c_str());
    std::printf("block phase (status \"upload\" until \"flash... please wait!\", sampled every 5 ms):\n");
    std::printf("  wire bytes    %llu to the camera, %llu back\n", static_cast<unsigned long long>(phase.toCamera),
                static_cast<unsigned long long>(phase.fromCamera));
    std::printf("  wall          %.3f s\n", phaseWall);
    std::printf("  ideal wire    %.3f s (bytes both ways x 10 / baud)\n", phaseWire);
    std::printf("  ratio         %.4f (goal <= %s)\n", phaseWall / phaseWire, line == "sim" ? "1.02" : "1.03");
    std::printf("  CPU           %.3f s = %.2f %% of wall (goal <= 2 %%)\n", phaseCpu, 100.0 * phaseCpu / phaseWall);
    std::printf("whole run (1 s start pause, 1 s silent read after the last block, flash wait, 10 s restart drain):\n");
    std::printf("  wall          %.3f s, of which block phase %.3f s\n", totalWall, phaseWall);
    std::printf("  CPU           %.3f s user+sys = %.2f %% of wall\n", cpuTotal, 100.0 * cpuTotal / totalWall);
    std::printf("  peak RSS      %.1f MiB (before the update %.1f MiB; goal <= image + 16 MiB = %.1f MiB)\n",
                peakKiB / 1024.0, rssBeforeKiB / 1024.0, imageSize / 1048576.0 + 16.0);
    // The exit code is 0 only when the update ended in Done, so the goals printed above do not
    // decide it.
    return job.getStatus() == UpdateStatusCode::Done ? 0 : 1;
}
