/*
 * Uploads a defect pixel map text file into the camera through register writes.
 * DefectPixelMapUpload::run opens the port, makes sure a camera answers with a model name, asks
 * for the file and opens it with DefectMapReader. It then clears two control registers, writes
 * every entry, and ends with the apply and reload writes, pausing through the caller's Pause
 * between these steps. DefectMapReader::next turns each map line into an entry plus the table
 * address and value it goes to. It keeps a separate counter for each table, so each table fills
 * from its first slot. The parsing and text helpers are shared with the front ends.
 */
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

// Each entry is shown before it is written; an entry whose write is not marked written is shown
// and then skipped.
void writeEntries(DefectMapReader& map, ClSerial_Quelt& camera, const DefectPixelMapUpload::EntryShower& showEntry)
{
    DefectMapEntry entry;
    DefectMapWrite write;
    while (map.next(entry, write)) {
        showEntry(entry);
        if (write.written)
            camera.writeReg(write.address, write.value);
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
    // Only the first three fields are read; anything after a third ";" is ignored.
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

bool defectMapLineHasNoDigit(const String::String& line)
{
    String::StringTokenizer fields(line, ";");
    // Only the first three fields are searched: "x;y;type" gives true, while "12;b;c" gives false
    // at its first digit.
    for (int field = 0; field < 3; ++field) {
        const String::String text = fields.nextToken();
        for (int32_t i = 0; i < text.length(); ++i)
            if (text.c_str()[i] >= '0' && text.c_str()[i] <= '9')
                return false;
    }
    return true;
}

DefectMapOutcome DefectMapReader::open(const String::String& fileName)
{
    // Asked without opening: a FIFO would block the open.
    if (platform::pathKind(fileName.c_str()) == platform::PathKind::Missing)
        return DefectMapOutcome::FileNotFound;
    // FileIO reports a failed open by throwing an int. map is set only when the open succeeds, so
    // after a failure next() returns false at once.
    try {
        map.reset(new FileIO(fileName, FileIO::Read));
    } catch (int) {
        return DefectMapOutcome::FileOpenFailed;
    }
    return DefectMapOutcome::Done;
}

bool DefectMapReader::next(DefectMapEntry& entry, DefectMapWrite& write)
{
    for (;;) {
        if (!map || ended)
            return false;
        const String::String raw = map->readLine();
        // A read hands back at most maxLineLength characters, so a full-length piece without its
        // line end is taken as the front of a longer line.
        cut = raw.length() == maxLineLength && !raw.endsWith("\n");
        line = raw.trim();
        ++number;
        // The test is on the trimmed text, so a line of spaces ends the map just as an empty line
        // or the file's end does. number also counts comment lines, so lineNumber() matches the
        // line in the file.
        if (line.length() == 0) {
            ended = true;
            return false;
        }
        if (!line.startsWith("#"))
            break;
    }
    entry = parseDefectMapLine(line);
    write = DefectMapWrite();
    // Types below xOnlyType go to the pixel table, one 4-byte slot per pixel entry, with y in the
    // high 16 bits and x in the low 16. For example, a first such entry x=10, y=3 goes to
    // pixelTable with 3*65536+10 = 196618, and the next one goes to pixelTable+4. Type xOnlyType
    // writes x alone into the next xOnlyTable slot. Higher types keep the empty write.
    if (entry.type < xOnlyType) {
        write = {true, pixelTable + 4 * pixels++,
                 static_cast<uint32_t>(entry.y) * 65536u + static_cast<uint32_t>(entry.x)};
    } else if (entry.type == xOnlyType) {
        write = {true, xOnlyTable + 4 * xOnly++, static_cast<uint32_t>(entry.x)};
    }
    return true;
}

int32_t DefectMapReader::textAfterEnd()
{
    if (!map || !ended)
        return 0;
    // The raw line keeps its line end, so only the file's end reads as length 0. A blank line is
    // passed over while later keeps counting.
    for (int32_t later = number + 1;; ++later) {
        const String::String raw = map->readLine();
        if (raw.length() == 0)
            return 0;
        if (raw.trim().length() > 0)
            return later;
    }
}

void printDefectMapEntry(const DefectMapEntry& entry)
{
    // Flushed so that each entry appears as it is read, even when standard output is not a
    // terminal.
    std::printf("%s\n", defectMapEntryText(entry).c_str());
    std::fflush(stdout);
}

DefectMapOutcome DefectPixelMapUpload::run(ClSerialPort& port, const FileChooser& chooseFile,
                                           const EntryShower& showEntry, const Pause& pause)
{
    try {
        openForCommands(port);
        ClSerial_Quelt camera(port);
        port.getSerial()->echo = true;
        // An empty model name is taken as no camera, and the operator is asked for a file only
        // after a camera has answered.
        if (camera.readModelName().length() == 0) {
            port.close();
            return DefectMapOutcome::NoCamera;
        }
        const String::String fileName = chooseFile();
        if (fileName.length() == 0) {
            port.close();
            return DefectMapOutcome::Cancelled;
        }
        DefectMapReader map;
        const DefectMapOutcome opened = map.open(fileName);
        if (opened != DefectMapOutcome::Done) {
            port.close();
            return opened;
        }
        // Both control registers are set to 0 before any entry is written, with a second's pause
        // before the entries.
        camera.writeReg(mapControlRegister, 0);
        camera.writeReg(xOnlyControlRegister, 0);
        pause(1000);
        writeEntries(map, camera, showEntry);
        // After the entries come a longer pause, both apply registers set to 1, and then the
        // reload register written 0 and then 1, each step a second apart.
        pause(3000);
        camera.writeReg(applyFirstRegister, 1);
        camera.writeReg(applySecondRegister, 1);
        pause(1000);
        camera.writeReg(reloadRegister, 0);
        pause(1000);
        camera.writeReg(reloadRegister, 1);
        port.close();
        return DefectMapOutcome::Done;
    } catch (int) {
        // Registers written so far stay written; the next open closes the port.
        return DefectMapOutcome::Failed;
    }
}
