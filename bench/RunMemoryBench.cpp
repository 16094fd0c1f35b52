// Resident memory of one update run on several cameras side by side: the image is
// read once and its one buffer serves every camera.
//
// The cameras are the simulator inside this process, and each reassembles what it
// receives; so the figure is taken once every camera has taken its first blocks
// (each job has passed its load step, where a copy per camera would show) and the
// run is then asked to stop.
#include "Platform.h"
#include "SimDir.h"
#include "TestPlatform.h"
#include "UpdateRun.h"

#include "BenchImage.h"
#include "BenchMemory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const model = "QBT2048CL";

// The sequence's own pauses (start, flash polls, restart drain) are not what is measured.
void noPause(uint32_t) {}

} // namespace

int main(int argc, char** argv)
{
    const unsigned long imageMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const unsigned long ports = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
    if (imageMiB == 0 || imageMiB > 1024 || ports == 0 || ports > 64) {
        std::fprintf(stderr, "usage: %s [image MiB 1..1024] [ports 1..64]\n", argv[0]);
        return 2;
    }
    platform::setSleepHook(&noPause);
    quelt_test::SimDir dir;
    // A wire slow enough that the first blocks are all the cameras hold when the figure is taken.
    dir.install("clsersim.so", "ports=" + std::to_string(ports) + "\nmodel=" + model + "\nbaud=921600\n");
    {
        // Written a MiB at a time: the whole image in memory here would hide the run's own peak.
        std::ofstream image(dir.file("fw.bin"), std::ios::binary);
        const std::string plain = randomImage(1024 * 1024, "");
        const std::string named = randomImage(1024 * 1024, model);
        for (unsigned long i = 0; i < imageMiB; ++i)
            image << (i == imageMiB / 2 ? named : plain);
    }

    ClSerialContainer container(dir.path().c_str());
    UpdateRunSettings settings;
    settings.imageFile = dir.file("fw.bin");
    for (unsigned long i = 0; i < ports; ++i)
        settings.positions.push_back(static_cast<int32_t>(i));
    resetPeakRss();
    const long beforeKiB = rssKiB();
    UpdateRun run(container, settings);
    if (run.check() != RunRefusal::None || !run.prepare()) {
        std::fprintf(stderr, "the run could not start: %s\n", run.refusalText().c_str());
        return 1;
    }
    run.start();
    std::set<int32_t> sending;
    long peakKiB = -1;
    std::vector<RunEvent> events;
    while (!run.finished()) {
        events.clear();
        run.takeEvents(events, 250);
        for (const RunEvent& event : events)
            if (event.kind == RunEvent::Kind::Job && event.job.bytesSent > 0)
                sending.insert(event.job.port);
        if (peakKiB < 0 && sending.size() == ports) {
            peakKiB = peakRssKiB();
            run.requestStop();
        }
    }
    const double grownMiB = static_cast<double>(peakKiB - beforeKiB) / 1024.0;
    const double goalMiB = static_cast<double>(imageMiB) + 16.0 + static_cast<double>(ports);
    std::printf("image %lu MiB on %lu ports: peak RSS %.1f MiB, %.1f MiB above the %.1f MiB before the run "
                "(goal <= image + 16 MiB + 1 MiB per port = %.1f MiB)\n",
                imageMiB, ports, static_cast<double>(peakKiB) / 1024.0, grownMiB,
                static_cast<double>(beforeKiB) / 1024.0, goalMiB);
    return peakKiB >= 0 && grownMiB <= goalMiB ? 0 : 1;
}
