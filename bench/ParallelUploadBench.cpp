// Updates one simulated camera alone, then four side by side, each on a library of
// its own, and compares the wall times.
//
//   quelt_parallel_bench [image bytes = 262144] [baud = 115200] [cameras = 4]

#include "ParallelUpdate.h"
#include "SimDir.h"

#include "BenchImage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The model name goes into every simulator's ini, into the middle of the image and into each job.
const char* const model = "LQ2048-CL";

// The figures of one side-by-side update: wall and CPU seconds, the jobs that ended Done, and the
// events the run delivered.
struct Figures {
    double wall = 0.0;
    double cpu = 0.0;
    size_t done = 0;
    size_t events = 0;
};

// Updates the first `cameras` ports of the directory's libraries side by side,
// taking every event on this thread as the command line does.
Figures updateSideBySide(const quelt_test::SimDir& dir, size_t cameras)
{
    ClSerialContainer container(dir.path().c_str());
    // Jobs are held through unique_ptr, so each job's address stays put as the vector grows.
    std::vector<std::unique_ptr<QueltFirmwareUpdate>> jobs;
    ParallelUpdate parallel;
    // The image is read once, and the same SharedImage is handed to every job.
    const SharedImage image = FirmwareImage::read(dir.file("fw.bin").c_str());
    // Stops at the fewer of the requested cameras and the ports the container found. For example,
    // asking for 4 where 3 ports exist updates 3.
    for (size_t i = 0; i < cameras && static_cast<int32_t>(i) < container.ports.count; ++i) {
        ClSerialPort& port = *container.ports.items[static_cast<int32_t>(i)];
        port.open();
        port.setBaudRate(CL_BAUDRATE_115200);
        jobs.push_back(std::make_unique<QueltFirmwareUpdate>(&port, model, dir.file("fw.bin").c_str(), image));
        parallel.add(*jobs.back(), static_cast<int32_t>(i));
    }
    Figures figures;
    const Clock::time_point start = Clock::now();
    // Both clocks are started just before run, so the port setup above is not counted.
    const std::clock_t cpuStart = std::clock();
    parallel.run([&figures](const UpdateEvent&) { ++figures.events; });
    figures.cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    figures.wall = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& job : jobs)
        figures.done += job->getStatus() == UpdateStatusCode::Done ? 1 : 0;
    return figures;
}

void print(const char* what, const Figures& figures, size_t cameras)
{
    // The CPU share per camera is cpu / wall / cameras × 100. For example, 0.4 s of CPU over 2 s
    // of wall with 4 cameras prints 5.00 %.
    std::printf("%-22s wall %8.3f s, CPU %.3f s = %.2f %% of wall per camera, %zu of %zu done, %zu events\n", what,
                figures.wall, figures.cpu, 100.0 * figures.cpu / figures.wall / static_cast<double>(cameras),
                figures.done, cameras, figures.events);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t imageSize = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256 * 1024;
    const unsigned long baud = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 115200;
    const size_t cameras = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4;
    // At most 26 cameras, because each library name uses the single letter 'a' + i, from clsera.so
    // to clserz.so.
    if (baud == 0 || cameras == 0 || cameras > 26) {
        std::fprintf(stderr, "usage: %s [image bytes] [baud > 0] [cameras 1..26]\n", argv[0]);
        return 2;
    }

    // One library per camera: copies load as independent libraries.
    quelt_test::SimDir alone;
    // A directory of its own, so that the single-camera run sees only one library.
    quelt_test::SimDir several;
    const std::string ini = "baud=" + std::to_string(baud) + "\nmodel=" + model + "\n";
    alone.install("clsersim.so", ini, quelt_test::SimDir::Install::Copy);
    for (size_t i = 0; i < cameras; ++i)
        several.install(std::string("clser") + static_cast<char>('a' + i) + ".so", ini,
                        quelt_test::SimDir::Install::Copy);
    // Both directories get the same bytes, so the two runs move identical data.
    const std::string image = randomImage(imageSize, model);
    alone.writeFile("fw.bin", image);
    several.writeFile("fw.bin", image);

    std::printf("image %zu bytes at %lu baud\n", imageSize, baud);
    const Figures one = updateSideBySide(alone, 1);
    print("one camera alone", one, 1);
    const Figures all = updateSideBySide(several, cameras);
    char label[32];
    std::snprintf(label, sizeof label, "%zu cameras side by side", cameras);
    print(label, all, cameras);
    // For example, 2.2 s side by side against 2.0 s alone prints 1.1000, which is right at the
    // goal.
    std::printf("ratio %.4f (goal <= 1.10)\n", all.wall / one.wall);
    // Exit 1 only when some job did not end Done; a ratio above the goal does not fail the run.
    return one.done == 1 && all.done == cameras ? 0 : 1;
}
