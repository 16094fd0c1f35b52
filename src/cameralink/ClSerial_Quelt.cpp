/*
 * Turns register reads and writes into text commands for the camera and checks the replies.
 * readString, readReg and writeReg each build a command line ("rv" plus the address, "rV" plus the
 * address, or "V" plus address and value, all in upper-case hex) and pass it to exchange. exchange
 * sends the line with CR LF and reads one reply line while the port's lock is held, then throws
 * when the reply begins with "error". readReg reads its number from the reply with parseHex.
 */
#include "ClSerial_Quelt.h"

#include "Logging.h"

namespace {

// Returns -1 for any character that is not a hex digit, including the terminating NUL, which is
// what ends both parse loops.
int hexDigitValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

} // namespace

uint32_t parseHex(const String::String& text)
{
    uint32_t value = 0;
    // Reading stops at the first non-hex character, so "1a2B ok" gives 0x1A2B and an empty or
    // non-hex reply gives 0; past eight digits the unsigned multiply wraps, keeping only the last
    // eight.
    for (const char* character = text.c_str(); hexDigitValue(*character) >= 0; ++character)
        value = value * 16u + static_cast<uint32_t>(hexDigitValue(*character));
    return value;
}

std::optional<uint32_t> parseHex32(const String::String& text)
{
    uint32_t value = 0;
    for (const char* character = text.c_str(); hexDigitValue(*character) >= 0; ++character) {
        // Any value above 0x0FFFFFFF already fills more than seven digits, so a further digit
        // would push bits past 32; "FFFFFFFF" still passes, "100000000" does not.
        if (value > 0x0FFFFFFFu)
            return std::nullopt;
        value = value * 16u + static_cast<uint32_t>(hexDigitValue(*character));
    }
    return value;
}

bool replyBeginsWith(const String::String& reply, const char* lowerCaseText)
{
    return reply.toLowerCase().startsWith(lowerCaseText);
}

String::String ClSerial_Quelt::exchange(uint32_t address, const String::String& command, const char* operation)
{
    String::String reply;
    {
        // The lock covers only the write and its reply, so another user of the same port cannot
        // slip a command between them; the lock is let go even when readLine throws CL_FAIL_BOUND.
        ClSerialPortLock held(port);
        port.writeLineCrLf(command);
        reply = port.readLine(bound);
    }
    // The match ignores letter case, so "ERROR" and "Error: ..." both count as failures.
    if (replyBeginsWith(reply, "error")) {
        appLog.log(LogLevel::Error, __FILE__, String::Printf("ClSerial_Quelt::%s", operation).c_str(),
                   "%s(%x) failed: %s", operation, address, reply.c_str());
        throw QUELT_FAIL_ERROR_REPLY;
    }
    return reply;
}

String::String ClSerial_Quelt::readString(uint32_t address)
{
    const String::String reply = exchange(address, String::Printf("rv%X", address), "readString");
    appLog.log(LogLevel::Info, __FILE__, "ClSerial_Quelt::readString", "readString(%x) = %s", address, reply.c_str());
    return reply;
}

uint32_t ClSerial_Quelt::readReg(uint32_t address)
{
    const String::String reply = exchange(address, String::Printf("rV%X", address), "readReg");
    appLog.log(LogLevel::Info, __FILE__, "ClSerial_Quelt::readReg", "readReg(%x) = %s", address, reply.c_str());
    return parseHex(reply);
}

void ClSerial_Quelt::writeReg(uint32_t address, uint32_t value)
{
    const String::String reply = exchange(address, String::Printf("V%X,%X", address, value), "writeReg");
    // The log shows the camera's reply, not the value that was written.
    appLog.log(LogLevel::Info, __FILE__, "ClSerial_Quelt::writeReg", "writeReg(%x, %s)", address, reply.c_str());
}
