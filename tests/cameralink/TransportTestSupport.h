// What the transport tests share: port names, a port opened on the simulator.
#pragma once

#include "ClSerial.h"
#include "Logging.h"
#include "Platform.h"
#include "SimDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Silence costs the simulator a hundredth of its real time-out.
inline const std::string fast = "timeout_scale=0.01\n";

// The display names of every port a container found, in its order.
inline std::vector<std::string> portNames(ClSerialContainer& container)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < container.ports.count; ++i)
        names.push_back(container.ports.items[i]->getName().c_str());
    return names;
}

struct OpenPort {
    explicit OpenPort(const quelt_test::SimDir& dir) : container(dir.path().c_str())
    {
        EXPECT_EQ(container.ports.count, 1);
        port = container.ports.items[0];
        port->open();
    }
    ClSerialContainer container;
    ClSerialPort* port = nullptr;
};

// A port whose echo is on and reaches the (stand-in) debug console, on a camera that
// answers "ab" with "k" and refuses the third write once, so that a retry shows.
struct EchoingPort : OpenPort {
    static void install(quelt_test::SimDir& dir)
    {
        dir.install(quelt_test::kSimLibrary, fast + "write_refuse_at=3\n[port0]\nreply.ab=k\\r\\n\n");
    }
    explicit EchoingPort(const quelt_test::SimDir& dir) : OpenPort(dir)
    {
        port->getSerial()->echo = true;
        platform::setDebugConsoleOpener([] {});
        openDebugConsole();
    }
};
