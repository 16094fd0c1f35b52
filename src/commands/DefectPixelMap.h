// Uploads a defect pixel map text file into the camera's defect tables.
#pragma once

#include "ClSerial.h"
#include "Fileio.h"
#include "Platform.h"
#include "Stringcls.h"

#include <cstdint>
#include <functional>
#include <memory>

enum class DefectMapOutcome { Done, NoCamera, Cancelled, FileNotFound, FileOpenFailed, Failed };
// The message a front end shows; empty for a cancelled file choice.
const char* defectMapMessage(DefectMapOutcome outcome);

struct DefectMapEntry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t type = 0;
};

// The three ";"-separated fields of a map line; missing or non-numeric fields read 0.
DefectMapEntry parseDefectMapLine(const String::String& line);
// "x: %d, y: %d, type: %d", without a line end.
String::String defectMapEntryText(const DefectMapEntry& entry);
// The entry's text as a line on standard output, flushed.
void printDefectMapEntry(const DefectMapEntry& entry);
// True when none of the line's three fields holds a digit (a header line such as
// "x;y;type"): the line still reads as an entry at 0,0 of type 0.
bool defectMapLineHasNoDigit(const String::String& line);

// Where an entry goes in the camera's defect tables.
struct DefectMapWrite {
    bool written = false; // types above the x-only type are read but not written
    uint32_t address = 0;
    uint32_t value = 0;
};

// The map as the upload reads it, entry by entry, with the register each one goes to.
class DefectMapReader {
public:
    // Opens the file as the upload does: FileNotFound, FileOpenFailed or Done.
    DefectMapOutcome open(const String::String& fileName);
    // The next entry; false at the map's end (its first empty line or the file's end).
    // Comment lines ("#...") are passed over.
    bool next(DefectMapEntry& entry, DefectMapWrite& write);
    // The text and number (from 1) of the line the last entry came from.
    const String::String& lineText() const { return line; }
    int32_t lineNumber() const { return number; }
    // Whether that line was longer than a read takes: its rest is read as the next line.
    bool lineCut() const { return cut; }
    // Once next() has found the map's end at an empty line: the number of the first
    // line after it that still holds text, which the upload never reads; 0 for none.
    int32_t textAfterEnd();

    // The longest line one read takes.
    static constexpr int32_t maxLineLength = 1023;

private:
    std::unique_ptr<FileIO> map;
    String::String line;
    int32_t number = 0;
    bool cut = false;
    bool ended = false;
    uint32_t pixels = 0;
    uint32_t xOnly = 0;
};

class DefectPixelMapUpload {
public:
    // Asked once the camera has answered; an empty name means the operator cancelled.
    using FileChooser = std::function<String::String()>;
    // Shown each map entry as it is read, before it is written to the camera.
    using EntryShower = std::function<void(const DefectMapEntry&)>;
    // Waits the sequence's pauses; a window waits them keeping itself painted.
    using Pause = std::function<void(uint32_t ms)>;

    // Opens the port, switches its echo on and runs the whole upload with its pauses.
    // The port is closed on every outcome but Failed.
    static DefectMapOutcome run(ClSerialPort& port, const FileChooser& chooseFile,
                                const EntryShower& showEntry = printDefectMapEntry,
                                const Pause& pause = platform::sleepMs);
};
