// The service console's exchanges on a port that stays open between them.
#pragma once

#include "ClSerial.h"
#include "Inifile.h"
#include "Stringcls.h"

#include <cstdint>
#include <functional>
#include <string>

// The two words that unlock the camera's service registers. They are kept in the
// settings (section "Service") rather than in the program, and never shown or logged.
struct ServiceMasterCode {
    uint32_t firstWord = 0xD3B1;
    uint32_t secondWord = 0x2B7D;

    // "Service"/"MasterCodeFirstWord" and "MasterCodeSecondWord" as hexadecimal
    // text; a missing or empty value keeps the default.
    static ServiceMasterCode fromSettings(INIFile& settings);
};

class ServiceConsole {
public:
    // Opens the port at 115200 baud and switches its echo on; throws the port's failure.
    static void openPort(ClSerialPort& port);

    explicit ServiceConsole(ClSerialPort& port) : port(port) {}

    // A command line as typed; its reply arrives through drain().
    void send(const String::String& text);
    // Restarts the camera.
    void reset();
    void writeButton2Register();
    // Reads the bytes waiting now under the port's lock, so that it never takes a
    // register exchange's reply, and returns them; the port's echo shows them too.
    std::string drain();
    // Unlocks the service registers, then appends the model name and the three frame
    // rate lines one by one as each read returns. Failures pass to the caller.
    void masterCode(const ServiceMasterCode& code, const std::function<void(const String::String&)>& appendLine);

private:
    ClSerialPort& port;
};
