// The window tests need one application object for the whole run, and no display:
// CTest sets the offscreen platform, and so does this when run by hand or for discovery.
#include "TestProcess.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Qt is not built for the thread sanitizer: what its own threads (the pool that
// loads a message box's icon, say) do with its memory cannot be seen right.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\n";
}
#endif

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QUELT_OFFSCREEN_PLATFORM);
    // Qt's file dialog remembers its folders in the user's configuration: each run keeps
    // its own, in its working directory, and no run starts where another one left off.
    qputenv("XDG_CONFIG_HOME", QDir::currentPath().toLocal8Bit());
    QApplication application(argc, argv);
    return quelt_test::runAllTests(argc, argv);
}
