#include "Logging.h"

// Made before anything else runs and gone after everything else, so every
// part of the program can log from start to end.
Logging appLog(stdout, "LorvexQueltFirmwareUpgrade.log", 3, true, true);
