// The update record on the command line: where it is, and the history command.
#pragma once

#include <ostream>
#include <string>

struct RecordName {
    std::string path; // empty: none
    // No option, and the settings file exists but cannot be read: whether it names a
    // record is unknown.
    bool settingsUnreadable = false;
};

// The record file: the option's, else [Record] File= of the settings file.
RecordName recordFileName(const std::string& option);

// What is said about a settings file that exists but cannot be read.
std::string unreadableSettingsText();

// The record's lines as a table, newest last, one line per update, or (json)
// the lines themselves; only those of serial when it is not empty. Lines that
// are not JSON objects are passed over with a warning on err. False when the
// file cannot be read.
bool printHistory(const std::string& path, const std::string& serial, bool json, std::ostream& out, std::ostream& err);
