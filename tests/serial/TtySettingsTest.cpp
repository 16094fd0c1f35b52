// Which devices clsertty offers, read from its settings file or the environment.
#include "TtySettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using clsertty::FlowControl;
using clsertty::parseSettings;
using clsertty::settingsPathBeside;

namespace {

// Collects the devices of the parsed ports in their stored order, which is the order the tests
// compare.
std::vector<std::string> devicesOf(const clsertty::TtySettings& settings)
{
    std::vector<std::string> devices;
    for (const clsertty::PortSettings& port : settings.ports)
        devices.push_back(port.device);
    return devices;
}

} // namespace

TEST(TtySettings, TheFileBesideTheLibraryHasItsNameWithIniForTheLastExtension)
{
    // The last extension of the file name is replaced by .ini, or .ini is appended when the name
    // has none, as in the third case. A dot inside a directory name is not taken as an extension,
    // and an empty path stays empty.
    EXPECT_EQ(settingsPathBeside("/opt/cl/clsertty.so"), "/opt/cl/clsertty.ini");
    EXPECT_EQ(settingsPathBeside("C:\\Camera Link\\clsertty.dll"), "C:\\Camera Link\\clsertty.ini");
    EXPECT_EQ(settingsPathBeside("/opt/v1.2/clsertty"), "/opt/v1.2/clsertty.ini");
    EXPECT_EQ(settingsPathBeside(""), "");
}

TEST(TtySettings, PortsComeInTheOrderOfTheirNumbersWithTheirFlowControl)
{
    // The first argument says that a settings file exists, so the variable's device is ignored.
    // The text mixes CRLF and LF endings, a ';' comment, spaces around '=', and mixed-case section
    // names, keys and flow values.
    const auto settings = parseSettings(true,
                                        "; two adapters\r\n[port2]\r\ndevice = /dev/ttyUSB1\r\nflow_control=RtsCts\r\n"
                                        "[Port0]\ndevice=/dev/ttyS0\n[port1]\nDevice=COM3\nflow_control=xonxoff\n",
                                        "/etc/", "/dev/ttyIGNORED");
    EXPECT_EQ(devicesOf(settings), (std::vector<std::string>{"/dev/ttyS0", "COM3", "/dev/ttyUSB1"}));
    // Port 0 names no flow_control, so it keeps None.
    EXPECT_EQ(settings.ports[0].flow, FlowControl::None);
    EXPECT_EQ(settings.ports[1].flow, FlowControl::XonXoff);
    EXPECT_EQ(settings.ports[2].flow, FlowControl::RtsCts);
    EXPECT_TRUE(settings.problems.empty());
    EXPECT_EQ(settings.logPath, "");
}

TEST(TtySettings, TheLogPathIsTakenFromTheFilesFolderUnlessAbsolute)
{
    struct Case {
        const char* value;
        const char* path;
    };
    for (const Case& c : {Case{"clsertty.log", "/etc/cl/clsertty.log"}, Case{"/var/log/cl.log", "/var/log/cl.log"},
                          Case{"D:\\logs\\cl.log", "D:\\logs\\cl.log"}, Case{"", ""}}) {
        SCOPED_TRACE(c.value);
        // A log key before any section is accepted. Relative values are joined to the given
        // folder, absolute Unix paths and drive paths are kept, and an empty value gives no log.
        EXPECT_EQ(parseSettings(true, std::string("log=") + c.value + "\n", "/etc/cl/", "").logPath, c.path);
    }
}

TEST(TtySettings, WhatIsNotUnderstoodIsReportedAndLeftOut)
{
    // Each problem carries the one-based line number and the line's text. An invalid flow_control
    // value is reported while its port and device are still kept, and a port without a device is
    // reported after all line problems.
    const auto settings = parseSettings(true,
                                        "[library]\nports=3\n[port0]\nflow_control=hardware\ndevice=/dev/ttyS0\n"
                                        "[port1]\nflow_control=none\n[serial]\ndevice=/dev/x\n[port2]\nnothing here\n",
                                        "", "");
    // The device=/dev/x line under the unknown [serial] section adds no port and no problem of its
    // own.
    EXPECT_EQ(devicesOf(settings), std::vector<std::string>{"/dev/ttyS0"});
    EXPECT_EQ(settings.problems, (std::vector<std::string>{
                                     "line 2 \"ports=3\": unknown key",
                                     "line 4 \"flow_control=hardware\": flow_control is none, rtscts or xonxoff",
                                     "line 8 \"[serial]\": unknown section",
                                     "line 11 \"nothing here\": no '='",
                                     "[port1] has no device; left out",
                                 }));
}

TEST(TtySettings, WithoutAFileThePortsAreTheDevicesOfTheVariable)
{
    struct Case {
        const char* variable;
        std::vector<std::string> devices;
    };
    for (const Case& c : {Case{"", {}}, Case{"/dev/ttyUSB0", {"/dev/ttyUSB0"}},
                          Case{" /dev/ttyUSB0 ,,/dev/ttyS1,", {"/dev/ttyUSB0", "/dev/ttyS1"}}}) {
        SCOPED_TRACE(c.variable);
        // With no file, the variable is split at commas, entries are trimmed and empty ones are
        // skipped, so " /dev/ttyUSB0 ,,/dev/ttyS1," yields two devices.
        const auto settings = parseSettings(false, "", "", c.variable);
        EXPECT_EQ(devicesOf(settings), c.devices);
        EXPECT_TRUE(settings.problems.empty());
    }
    EXPECT_TRUE(parseSettings(true, "", "", "/dev/ttyUSB0").ports.empty()) << "an empty file still wins";
}
