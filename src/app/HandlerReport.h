// How the windows run an event handler: what escapes it is reported in a message
// box that says what failed, and the program goes on.
#pragma once

#include "Dialogs.h"

#include <functional>

// showState runs after the handler, whether it failed or not, before any report.
// The report's title is the application's name, which each toolkit knows its own way.
void runReportingFailure(Dialogs& dialogs, const String::String& applicationName, const std::function<void()>& handler,
                         const std::function<void()>& showState);
