// What every test executable shares: its own working directory and a clean slate
// of process-wide state around each test.
//
// The directory is made before any static object of the program is built, because
// the program's log opens "LorvexQueltFirmwareUpgrade.log" in the working directory
// as the process starts: parallel processes of one suite then never share a file.
// It is removed at exit, or kept and named on standard error when a test failed.
#pragma once

namespace quelt_test {

// Puts back what a test may leave behind: the sleep hook, the debug console and its
// opener, the log's console stream.
void resetProcessState();

// InitGoogleTest, then RUN_ALL_TESTS with the reset around every test.
int runAllTests(int& argc, char** argv);

} // namespace quelt_test
