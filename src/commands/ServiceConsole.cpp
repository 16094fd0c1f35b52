/*
 * Carries out the service console's exchanges on a port that stays open between calls. openPort
 * opens the port with echo on. send and reset write command lines, and drain collects their
 * replies later. masterCode and writeButton2Register instead go through ClSerial_Quelt register
 * writes and reads on the same port. The master code words come from the settings through
 * settingWord.
 */
#include "ServiceConsole.h"

#include "CameraCommands.h"
#include "ClSerial_Quelt.h"

namespace {

constexpr uint32_t masterCodeFirstRegister = 0xB2B0;
constexpr uint32_t masterCodeSecondRegister = 0xB2AC;
constexpr uint32_t serviceModeRegister = 0xA84C;
constexpr uint32_t button2Register = 0xA400;
constexpr uint32_t frameRateRegister = 0xB030;
constexpr uint32_t frameRateMinRegister = 0xB08C;
constexpr uint32_t frameRateMaxRegister = 0xB070;

// Takes the key's value in section "Service", trimmed, drops a leading "0x" or "0X", and hands the
// rest to parseHex. An empty value, or "0x" alone, keeps fallback.
uint32_t settingWord(INIFile& settings, const char* key, uint32_t fallback)
{
    String::String text = INIFileSection::getValue(settings.getSection("Service"), key).trim();
    if (text.toLowerCase().startsWith("0x"))
        text = text.substring(2);
    return text.length() > 0 ? parseHex(text) : fallback;
}

// Keeps the master code off the echo while it is on the wire.
class EchoPause {
public:
    // Echo is restored in the destructor, so it comes back even when a register write throws.
    explicit EchoPause(ClSerial& serial) : serial(serial), was(serial.echo) { serial.echo = false; }
    ~EchoPause() { serial.echo = was; }

private:
    ClSerial& serial;
    bool was;
};

} // namespace

ServiceMasterCode ServiceMasterCode::fromSettings(INIFile& settings)
{
    ServiceMasterCode code;
    // Each word starts from the struct's default, which stands when its key gives no text.
    code.firstWord = settingWord(settings, "MasterCodeFirstWord", code.firstWord);
    code.secondWord = settingWord(settings, "MasterCodeSecondWord", code.secondWord);
    return code;
}

void ServiceConsole::openPort(ClSerialPort& port)
{
    openForCommands(port);
    port.getSerial()->echo = true;
}

void ServiceConsole::send(const String::String& text)
{
    port.writeLineCrLf(text);
}

void ServiceConsole::reset()
{
    port.writeLineCrLf("vc8f3");
}

void ServiceConsole::writeButton2Register()
{
    ClSerial_Quelt(port).writeReg(button2Register, 2);
}

std::string ServiceConsole::drain()
{
    ClSerialPortLock held(port);
    // Only what waits now: a camera that never stops talking must not hold the caller.
    return port.readAvailable();
}

void ServiceConsole::masterCode(const ServiceMasterCode& code,
                                const std::function<void(const String::String&)>& appendLine)
{
    // The inner block ends the echo pause before the service-mode write, so only the two code
    // writes go unechoed.
    ClSerial_Quelt camera(port);
    {
        EchoPause quiet(*port.getSerial());
        camera.writeReg(masterCodeFirstRegister, code.firstWord);
        camera.writeReg(masterCodeSecondRegister, code.secondWord);
    }
    camera.writeReg(serviceModeRegister, 5);
    appendLine(String::Printf("Modelname %s", camera.readModelName().c_str()));
    appendLine(String::Printf("Framerate %d", static_cast<int32_t>(camera.readReg(frameRateRegister))));
    appendLine(String::Printf("Framerate_min %d", static_cast<int32_t>(camera.readReg(frameRateMinRegister))));
    appendLine(String::Printf("Framerate_max %d", static_cast<int32_t>(camera.readReg(frameRateMaxRegister))));
}
