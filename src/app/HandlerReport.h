// How the windows run an event handler: what escapes it is reported in a message
// box, the way the toolkit's default error report does, and the program goes on.
#pragma once

#include "Dialogs.h"

#include <functional>

// showState runs after the handler, whether it failed or not, before any report.
void runReportingFailure(Dialogs& dialogs, const std::function<void()>& handler,
                         const std::function<void()>& showState);
