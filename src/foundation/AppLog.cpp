#include "Logging.h"
#include "Platform.h"

namespace {
// Before the log opens its file, which must never become standard output or error.
const bool standardDescriptorsOpen = (platform::openStandardDescriptors(), true);
} // namespace

// Made before anything else runs and gone after everything else, so every
// part of the program can log from start to end.
Logging appLog(stdout, "LorvexQueltFirmwareUpgrade.log", 3, true, true);
