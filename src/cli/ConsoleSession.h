// The service console on the command line: each input line goes to the camera, and
// every byte the camera sends shows as it arrives.
#pragma once

#include "CliOutput.h"
#include "ServiceConsole.h"

#include <atomic>
#include <cstdint>
#include <istream>
#include <mutex>
#include <string>

class ConsoleSession {
public:
    // The port is open already (ServiceConsole::openPort).
    ConsoleSession(ClSerialPort& port, CliOutput& output) : port(port), console(port), output(output) {}

    // Handles every line of the input, then waits for the camera to fall silent.
    void run(std::istream& in);

    // The words of the console itself; any other line goes to the camera as typed.
    static constexpr const char* resetWord = "!reset";
    static constexpr const char* masterCodeWord = "!mastercode";

    static constexpr uint32_t drainIntervalMs = 100;
    // Once the input has ended, this many quiet looks in a row end the session, and
    // this many looks end it anyway, for a camera that never stops talking.
    static constexpr int quietLooksToEnd = 10;
    static constexpr int maxLooksAfterInput = 50;
    // Before the master code: at most this many looks for the line to fall quiet.
    static constexpr int maxSettleLooks = 10;

private:
    void handle(const std::string& line);
    void showMasterCode();
    // Shows what the camera sent since the last look; false when it sent nothing.
    bool showReceived();
    void drainUntilQuiet();

    ClSerialPort& port;
    ServiceConsole console;
    CliOutput& output;
    // The drain thread and the input thread share the output.
    std::mutex outputMutex;
    std::atomic<bool> inputEnded{false};
};
