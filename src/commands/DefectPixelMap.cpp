#include "DefectPixelMap.h"

#include "CameraCommands.h"
#include "ClSerial_Quelt.h"
#include "Fileio.h"
#include "Platform.h"

#include <cstdio>
#include <memory>

namespace {

constexpr uint32_t mapControlRegister = 0x10004018;
constexpr uint32_t xOnlyControlRegister = 0x10700010;
constexpr uint32_t pixelTable = 0x10025000;
constexpr uint32_t xOnlyTable = 0x10700180;
constexpr uint32_t applyFirstRegister = 0xBF00;
constexpr uint32_t applySecondRegister = 0xBF04;
constexpr uint32_t reloadRegister = 0x10004038;
constexpr int32_t xOnlyType = 4;

void writeEntries(FileIO& map, ClSerial_Quelt& camera, const DefectPixelMapUpload::EntryShower& showEntry)
{
    uint32_t pixels = 0;
    uint32_t xOnly = 0;
    for (;;) {
        const String::String line = map.readLine().trim();
        // The map ends at its first empty line or at the end of the file.
        if (line.length() == 0)
            return;
        if (line.startsWith("#"))
            continue;
        const DefectMapEntry entry = parseDefectMapLine(line);
        showEntry(entry);
        if (entry.type < xOnlyType) {
            const uint32_t value = static_cast<uint32_t>(entry.y) * 65536u + static_cast<uint32_t>(entry.x);
            camera.writeReg(pixelTable + 4 * pixels++, value);
        } else if (entry.type == xOnlyType) {
            camera.writeReg(xOnlyTable + 4 * xOnly++, static_cast<uint32_t>(entry.x));
        }
    }
}

} // namespace

const char* defectMapMessage(DefectMapOutcome outcome)
{
    switch (outcome) {
    case DefectMapOutcome::Done:
        return "Upload done";
    case DefectMapOutcome::NoCamera:
        return "no camera found";
    case DefectMapOutcome::Cancelled:
        return "";
    case DefectMapOutcome::FileNotFound:
        return "file not found";
    case DefectMapOutcome::FileOpenFailed:
        return "file open failed";
    case DefectMapOutcome::Failed:
        break;
    }
    return "Exception caught";
}

DefectMapEntry parseDefectMapLine(const String::String& line)
{
    String::StringTokenizer fields(line, ";");
    DefectMapEntry entry;
    entry.x = fields.nextToken().toInt();
    entry.y = fields.nextToken().toInt();
    entry.type = fields.nextToken().toInt();
    return entry;
}

String::String defectMapEntryText(const DefectMapEntry& entry)
{
    return String::Printf("x: %d, y: %d, type: %d", entry.x, entry.y, entry.type);
}

void printDefectMapEntry(const DefectMapEntry& entry)
{
    std::printf("%s\n", defectMapEntryText(entry).c_str());
    std::fflush(stdout);
}

DefectMapOutcome DefectPixelMapUpload::run(ClSerialPort& port, const FileChooser& chooseFile,
                                           const EntryShower& showEntry)
{
    try {
        openForCommands(port);
        ClSerial_Quelt camera(port);
        port.getSerial()->echo = true;
        if (camera.readModelName().length() == 0) {
            port.close();
            return DefectMapOutcome::NoCamera;
        }
        const String::String fileName = chooseFile();
        if (fileName.length() == 0) {
            port.close();
            return DefectMapOutcome::Cancelled;
        }
        if (platform::pathKind(fileName.c_str()) == platform::PathKind::Missing) {
            port.close();
            return DefectMapOutcome::FileNotFound;
        }
        std::unique_ptr<FileIO> map;
        try {
            map.reset(new FileIO(fileName, FileIO::Read));
        } catch (int) {
            port.close();
            return DefectMapOutcome::FileOpenFailed;
        }
        camera.writeReg(mapControlRegister, 0);
        camera.writeReg(xOnlyControlRegister, 0);
        platform::sleepMs(1000);
        writeEntries(*map, camera, showEntry);
        map.reset();
        platform::sleepMs(3000);
        camera.writeReg(applyFirstRegister, 1);
        camera.writeReg(applySecondRegister, 1);
        platform::sleepMs(1000);
        camera.writeReg(reloadRegister, 0);
        platform::sleepMs(1000);
        camera.writeReg(reloadRegister, 1);
        port.close();
        return DefectMapOutcome::Done;
    } catch (int) {
        // Registers written so far stay written; the next open closes the port.
        return DefectMapOutcome::Failed;
    }
}
