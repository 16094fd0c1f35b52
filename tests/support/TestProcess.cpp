/*
 * Gives each test process a fresh working directory of its own and wires the state reset into
 * GoogleTest. processDirectory is built at init priority 101, ahead of the program's static
 * objects, and moves the process into a new folder. runAllTests points argv[0] back at the
 * starting folder, then appends a listener. That listener resets process-wide state around each
 * test and marks the folder to be kept once any test part fails. At exit the folder is removed, or
 * kept and its path printed.
 */
#include "TestProcess.h"

#include "Logging.h"
#include "Platform.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An empty path means no folder could be made or entered. fromStart then returns paths unchanged,
// and the destructor does nothing.
class ProcessDirectory {
public:
    ProcessDirectory()
    {
        std::error_code error;
        // The folder the process started in is tried first, the system's temporary folder second.
        const fs::path parent = fs::current_path(error);
        if (!error)
            path = freshDirectoryIn(parent);
        if (path.empty())
            path = freshDirectoryIn(fs::temp_directory_path(error));
        if (!path.empty())
            fs::current_path(path, error);
        if (path.empty() || error) {
            std::fprintf(stderr, "cannot make a working directory of its own for this test process\n");
            // Clearing path leaves the process where it started and turns the destructor into a
            // no-op.
            path.clear();
            return;
        }
        // home is the starting folder, and stays empty if current_path failed and the temporary
        // folder was used.
        home = parent;
    }

    // Runs after every static object built later, the log among them, has closed its files.
    ~ProcessDirectory()
    {
        if (path.empty())
            return;
        std::error_code error;
        // Steps back out first, since a folder that is the working directory cannot be removed on
        // every system.
        fs::current_path(home, error);
        if (keep)
            std::fprintf(stderr, "the failed test's files are kept in %s\n", path.string().c_str());
        else
            fs::remove_all(path, error);
    }

    ProcessDirectory(const ProcessDirectory&) = delete;
    ProcessDirectory& operator=(const ProcessDirectory&) = delete;

    // A relative path as it was meant from the folder the process started in.
    std::string fromStart(const char* relative) const
    {
        const fs::path given(relative);
        // Example: "./tests" becomes home/"./tests". A bare "tests", with no parent path, and an
        // absolute path are both returned as given.
        if (home.empty() || given.is_absolute() || !given.has_parent_path())
            return relative;
        return (home / given).string();
    }

    bool keep = false;

private:
    static fs::path freshDirectoryIn(const fs::path& parent)
    {
        if (parent.empty())
            return {};
        std::random_device device;
        // The clock is mixed in so that two processes whose random_device yields the same numbers
        // still pick different names.
        std::mt19937_64 names(device() ^
                              static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            // The low 48 bits give 12 hex digits, as in "process-00000000002a": 21 bytes with the
            // terminator, within the 32-byte buffer.
            std::snprintf(name, sizeof name, "process-%012llx",
                          static_cast<unsigned long long>(names() & 0xFFFFFFFFFFFFULL));
            std::error_code error;
            // create_directory answers false for a name that already exists, so up to 100 names
            // are tried.
            if (fs::create_directory(parent / name, error))
                return parent / name;
        }
        return {};
    }

    // The folder this process works in.
    fs::path path;
    // The folder the process started in, which fromStart resolves against and the destructor
    // returns to.
    fs::path home;
};

// Built before the program's own static objects (they have the default priority).
__attribute__((init_priority(101))) ProcessDirectory processDirectory;

// Resetting at both start and end means each test begins clean, and leaves nothing behind for the
// code that runs after the last one.
class StateReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { quelt_test::resetProcessState(); }
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        // Any failed part, including a non-fatal EXPECT, keeps the folder for inspection.
        if (result.failed())
            processDirectory.keep = true;
    }
    void OnTestEnd(const testing::TestInfo&) override { quelt_test::resetProcessState(); }
};

} // namespace

namespace quelt_test {

void resetProcessState()
{
    // A null hook puts back the real sleep.
    platform::setSleepHook(nullptr);
    platform::setDebugConsoleOpener(nullptr);
    platform::closeDebugConsole();
    // The log's console output goes back to stdout.
    appLog.setConsoleStream(stdout);
}

int runAllTests(int& argc, char** argv)
{
    // A death test runs this program again by its first argument, from the process's own folder.
    std::string self = processDirectory.fromStart(argv[0]);
    // argv[0] points into self, which stays alive until this function returns.
    argv[0] = &self[0];
    // InitGoogleTest removes its own flags from argc and argv, which is why argc is taken by
    // reference.
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of appended listeners and deletes them itself.
    testing::UnitTest::GetInstance()->listeners().Append(new StateReset);
    return RUN_ALL_TESTS();
}

} // namespace quelt_test
