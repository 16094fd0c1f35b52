#include "ConsoleSession.h"

#include "ClSerial_Quelt.h"
#include "HistoryCommand.h"
#include "Inifile.h"
#include "Platform.h"
#include "Product.h"

#include <thread>

namespace {

std::string failureText(int failure)
{
    switch (failure) {
    case CL_FAIL_PORT:
        return "the port is not open (-3)";
    case CL_FAIL_WRITE:
        return "a byte was not accepted in two attempts (-4)";
    case QUELT_FAIL_ERROR_REPLY:
        return "the camera answered with an error reply (-6)";
    }
    return "failure " + std::to_string(failure);
}

} // namespace

void ConsoleSession::run(std::istream& in)
{
    std::thread drainer(&ConsoleSession::drainUntilQuiet, this);
    for (std::string line; std::getline(in, line);) {
        // Input typed on Windows ends its lines with CR LF; the camera gets its own CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        handle(line);
    }
    inputEnded = true;
    drainer.join();
}

void ConsoleSession::handle(const std::string& line)
{
    // One action on the port at a time: the drain thread takes the same lock.
    ClSerialPortLock held(port);
    try {
        if (line == resetWord)
            console.reset();
        else if (line == masterCodeWord)
            showMasterCode();
        else
            console.send(line.c_str());
    } catch (int failure) {
        // The console goes on after a failed line, as the window's console stays open.
        const std::lock_guard<std::mutex> guard(outputMutex);
        output.error(line + ": " + failureText(failure));
    }
}

void ConsoleSession::showMasterCode()
{
    // Replies to earlier lines still on their way would be taken for the replies of
    // the exchanges: show them first, until the line is quiet for one look.
    for (int look = 0; look < maxSettleLooks; ++look) {
        platform::sleepMs(drainIntervalMs);
        if (!showReceived())
            break;
    }
    INIFile settings(settingsFileName);
    if (!settings.load()) {
        const std::lock_guard<std::mutex> guard(outputMutex);
        output.error(unreadableSettingsText());
    }
    console.masterCode(ServiceMasterCode::fromSettings(settings), [this](const String::String& line) {
        const std::lock_guard<std::mutex> guard(outputMutex);
        output.item(line.c_str(), {{"type", "line"}, {"text", line.c_str()}});
    });
}

bool ConsoleSession::showReceived()
{
    const std::string bytes = console.drain();
    if (bytes.empty())
        return false;
    const std::lock_guard<std::mutex> guard(outputMutex);
    output.received(bytes);
    return true;
}

void ConsoleSession::drainUntilQuiet()
{
    int quietLooks = 0;
    int looksAfterInput = 0;
    while (quietLooks < quietLooksToEnd && looksAfterInput < maxLooksAfterInput) {
        platform::sleepMs(drainIntervalMs);
        const bool inputOver = inputEnded.load();
        const bool receivedSome = showReceived();
        if (inputOver) {
            ++looksAfterInput;
            quietLooks = receivedSome ? 0 : quietLooks + 1;
        }
    }
}
