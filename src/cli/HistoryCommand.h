// The update record on the command line: where it is, and the history command.
#pragma once

#include <ostream>
#include <string>

// The record file: the option's, else [Record] File= of the settings file;
// empty: none.
std::string recordFileName(const std::string &option);

// The record's lines as a table, newest last, one line per update, or (json)
// the lines themselves; only those of serial when it is not empty. Lines that
// are not JSON objects are passed over with a warning on err. False when the
// file cannot be read.
bool printHistory(const std::string &path, const std::string &serial, bool json,
                  std::ostream &out, std::ostream &err);
