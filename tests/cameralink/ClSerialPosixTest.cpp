// Discovery where POSIX has it: "clser*.so" and "libclser*.so", the directory from the environment.
#include "ClSerial.h"
#include "Logging.h"
#include "Platform.h"
#include "SimDir.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using quelt_test::SimDir;

// From these cases, a name qualifies when it starts with "clser" or "libclser" and ends exactly in
// ".so", with letter case ignored. Exactly "clserialall.so" (with or without "lib") is refused,
// while "clserialall2.so" is accepted.
TEST(LibraryNames, QualifyByLowerCasePrefixAndSuffix)
{
    const struct {
        const char* name;
        bool qualifies;
    } cases[] = {
        {"clsersim.so", true},     {"CLSERCAPS.SO", true},       {"libclserVendor.so", true}, {"clser.so", true},
        {"clserialall.so", false}, {"libclserialall.so", false}, {"CLSERIALALL.SO", false},   {"myclser.so", false},
        {"clserx.so.1", false},    {"clserx.dll", false},        {"libclser", false},         {"clser.sox", false},
        {"lib.clser.so", false},   {"clserialall2.so", true},    {"clserso", false},          {"libclseralso", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClSerialContainer::isSerialLibraryName(c.name), c.qualifies) << c.name;
}

TEST(Discovery, LoadsEveryQualifyingLibraryAndSkipsTheRest)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, "manufacturer=One\nports=1\n", SimDir::Install::Copy);
    dir.install("CLSERTWO.SO", "manufacturer=Two\nports=2\n", SimDir::Install::Copy);
    dir.install("libclserlink.so", "manufacturer=Link\nports=1\n");
    dir.install("clserialall.so", "manufacturer=All\nports=1\n", SimDir::Install::Copy);
    dir.install("notclser.so", "manufacturer=Not\nports=1\n", SimDir::Install::Copy);
    dir.addBroken("clserbroken.so");
    dir.installNoFlush("clsernoflush.so", "manufacturer=NoFlush\nports=1\n");
    dir.writeFile("clserempty.so.txt", "");

    // Expected: One gives 1 port, Two gives 2 and Link gives 1. clserialall.so and notclser.so are
    // refused by name, the .txt file fails the suffix, and the broken and no-flush libraries add
    // no ports.
    ClSerialContainer container(dir.path().c_str());
    std::vector<std::string> names = portNames(container);
    // Sorting keeps the comparison free of the order in which the libraries are found.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"Link#SimPort0#Port0", "One#SimPort0#Port0", "Two#SimPort0#Port0",
                                               "Two#SimPort1#Port1"};
    EXPECT_EQ(names, expected);
}

TEST(Discovery, DirectoryFromTheEnvironmentWithOrWithoutFinalSeparator)
{
    SimDir dir;
    dir.install(quelt_test::kSimLibrary, "manufacturer=Env\n");
    // The directory must resolve the same with or without a trailing '/'.
    for (const std::string& value : {dir.path(), dir.path() + "/"}) {
        setenv("CLSERIALPATH", value.c_str(), 1);
        // The default constructor takes its directory from CLSERIALPATH.
        ClSerialContainer container;
        EXPECT_EQ(portNames(container), std::vector<std::string>{"Env#SimPort0#Port0"}) << value;
    }
    // With the variable unset, or with a directory that does not exist, there are no ports.
    // loadLibraries also reports false for the missing directory.
    unsetenv("CLSERIALPATH");
    ClSerialContainer none;
    EXPECT_EQ(none.ports.count, 0);
    ClSerialContainer missing("/nonexistent/camera/link");
    EXPECT_EQ(missing.ports.count, 0);
    EXPECT_FALSE(missing.loadLibraries("/nonexistent/camera/link"));
}

TEST(Echo, WrittenYellowReceivedGreenRetryRed)
{
    SimDir dir;
    EchoingPort::install(dir);
    EchoingPort open(dir);
    testing::internal::CaptureStdout();
    open.port->writeLineCrLf("ab");
    open.port->readLine();
    const std::string shown = testing::internal::GetCapturedStdout();
    platform::setDebugConsoleOpener(nullptr);

    // These are ANSI colours on a black background: bright yellow precedes each written byte,
    // bright green each received byte, and bright red the retry notice.
    const std::string yellow = "\033[0;93;40m", green = "\033[0;92;40m", red = "\033[0;91;40m";
    EXPECT_EQ(shown, yellow + "a" + yellow + "b" + red + "serialWrite Zweiter Versuch \r" + yellow + "\n" + green +
                         "k" + green + "\r" + green + "\n");
}
