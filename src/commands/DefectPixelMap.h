// Uploads a defect pixel map text file into the camera's defect tables.
#pragma once

#include "ClSerial.h"
#include "Stringcls.h"

#include <cstdint>
#include <functional>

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

class DefectPixelMapUpload {
public:
    // Asked once the camera has answered; an empty name means the operator cancelled.
    using FileChooser = std::function<String::String()>;
    // Shown each map entry as it is read, before it is written to the camera.
    using EntryShower = std::function<void(const DefectMapEntry&)>;

    // Opens the port, switches its echo on and runs the whole upload with its pauses.
    // The port is closed on every outcome but Failed.
    static DefectMapOutcome run(ClSerialPort& port, const FileChooser& chooseFile,
                                const EntryShower& showEntry = printDefectMapEntry);
};
