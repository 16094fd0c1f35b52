// The camera's command channel: one command line out, one reply line back.
#pragma once

#include "ClSerial.h"
#include "Stringcls.h"

#include <cstdint>
#include <optional>

// Thrown as a plain integer when the camera answers a register command with an error reply.
constexpr int QUELT_FAIL_ERROR_REPLY = -6;

// Registers the program reads and writes.
namespace QueltRegister {
constexpr uint32_t DeviceInfo = 0xA470;
constexpr uint32_t ModelName = 0xA490;
constexpr uint32_t FirmwareVersion = 0xA4B0;
constexpr uint32_t SerialNumber = 0xA500;
} // namespace QueltRegister

// Leading hexadecimal digits of the text; only the last eight count.
uint32_t parseHex(const String::String& text);
// The hexadecimal number at the start of text; nothing when it does not fit 32 bits.
std::optional<uint32_t> parseHex32(const String::String& text);
// Whether a reply begins with the text, letter case ignored.
bool replyBeginsWith(const String::String& reply, const char* lowerCaseText);

class ClSerial_Quelt {
public:
    // With a bound, every reply is read within it (ClSerial::readLine).
    explicit ClSerial_Quelt(ClSerialPort& port, const ReadBound* bound = nullptr) : port(port), bound(bound) {}

    String::String readString(uint32_t address);
    uint32_t readReg(uint32_t address);
    void writeReg(uint32_t address, uint32_t value);

    String::String readModelName() { return readString(QueltRegister::ModelName); }
    String::String readFirmwareVersion() { return readString(QueltRegister::FirmwareVersion); }
    String::String readSerialNumber() { return readString(QueltRegister::SerialNumber); }
    String::String readDeviceInfo() { return readString(QueltRegister::DeviceInfo); }

private:
    // One exchange under the port's lock; logs and throws QUELT_FAIL_ERROR_REPLY on an
    // error reply. operation names the caller in the log ("readString", ...).
    String::String exchange(uint32_t address, const String::String& command, const char* operation);

    ClSerialPort& port;
    const ReadBound* bound;
};
