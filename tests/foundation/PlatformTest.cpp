/*
 * Covers the platform calls tested the same way on every build: the tick counter, sleeping and its
 * replaceable hook, a lock its holder may re-enter, library loads that fail, directory listing,
 * file replacement, colour sent to a plain file, the debug console opener and environment
 * variables. Two file-scope values are shared between tests: recordedSleeps and openerCalls. Each
 * test that installs a hook removes it again with a null hook, so later tests get the real sleep
 * and no opener.
 */
#include "Platform.h"
#include "TestPlatform.h"

#include "LockWait.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Filled by recordSleep, which the sleep hook calls with the requested milliseconds in place of
// sleeping, so a test can check every request in order.
std::vector<uint32_t> recordedSleeps;
void recordSleep(uint32_t ms)
{
    recordedSleeps.push_back(ms);
}

int openerCalls = 0;
void countingOpener()
{
    ++openerCalls;
}

} // namespace

// The frequency is ticks per second and must be positive, because callers divide by it. Over 1000
// reads in a row, no later read may come out lower than the one before it.
TEST(PlatformTest, CounterIsMonotonicWithAPositiveFrequency)
{
    EXPECT_GT(platform::counterFrequency(), 0);
    int64_t previous = platform::counterNow();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = platform::counterNow();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// Ticks become milliseconds as ticks * 1000 / frequency. For example, 20,000,000 ticks at
// 1,000,000,000 per second gives 20. Multiplying before dividing keeps whole milliseconds from
// being lost to rounding.
TEST(PlatformTest, SleepWaitsAtLeastTheGivenTime)
{
    const int64_t before = platform::counterNow();
    platform::sleepMs(20);
    const int64_t elapsed = platform::counterNow() - before;
    EXPECT_GE(elapsed * 1000 / platform::counterFrequency(), 20);
}

// setSleepHook returns the hook it replaces: null at first, then recordSleep when the hook is
// removed. A 10000 ms request that returns in under one second (fewer ticks than the frequency)
// shows the real sleep was skipped. The zero request reaches the hook too.
TEST(PlatformTest, SleepHookReplacesTheRealSleep)
{
    recordedSleeps.clear();
    EXPECT_EQ(platform::setSleepHook(recordSleep), nullptr);
    const int64_t before = platform::counterNow();
    platform::sleepMs(10000);
    platform::sleepMs(0);
    const int64_t elapsed = platform::counterNow() - before;
    EXPECT_EQ(platform::setSleepHook(nullptr), &recordSleep);
    EXPECT_EQ(recordedSleeps, (std::vector<uint32_t>{10000, 0}));
    EXPECT_LT(elapsed, platform::counterFrequency());
}

// After two locks and one unlock the lock is still held once. The other thread reports its thread
// number before it tries to lock, so waitsOnLock can see that thread blocked on the lock. It may
// enter only after the final unlock, and it must finish within ten seconds.
TEST(PlatformTest, ReentrantLockLetsItsHolderEnterAgain)
{
    platform::ReentrantLock lock;
    lock.lock();
    lock.lock();
    lock.unlock();

    // Still held once: another thread must wait for the last unlock.
    std::atomic<bool> entered{false};
    std::promise<long> trying;
    auto other = std::async(std::launch::async, [&] {
        trying.set_value(quelt_test::currentThreadNumber());
        lock.lock();
        entered = true;
        lock.unlock();
    });
    EXPECT_TRUE(quelt_test::waitsOnLock(trying.get_future().get(), 10000)) << "the other thread never waited";
    EXPECT_FALSE(entered);
    lock.unlock();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(entered);
}

// Four threads each take the lock twice for 20000 increments. An increment lost to a race would
// leave the total below 80000, and a nested lock that blocked its own holder would hang here.
TEST(PlatformTest, ReentrantLockExcludesOtherThreads)
{
    platform::ReentrantLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.lock();
                lock.lock();
                ++counter;
                lock.unlock();
                lock.unlock();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

// A file that is not a library, a missing file and a directory each give null. findSymbol with a
// null handle gives null, and freeLibrary accepts null.
TEST(PlatformTest, LibraryFailuresAnswerNull)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    writeWholeFile(dir.path("clserfake.so"), "not a library");
    EXPECT_EQ(platform::loadLibrary(dir.path("clserfake.so")), nullptr);
    EXPECT_EQ(platform::loadLibrary(dir.path("missing.so")), nullptr);
    EXPECT_EQ(platform::loadLibrary(dir.dir()), nullptr);
    EXPECT_EQ(platform::findSymbol(nullptr, "cos"), nullptr);
    platform::freeLibrary(nullptr);
}

// The order of the names is not checked, only that each of the three appears. A failed listing
// returns false and leaves the empty vector empty.
TEST(PlatformTest, ListsEveryEntryOfADirectory)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    writeWholeFile(dir.path("clserquelt.so"), "");
    writeWholeFile(dir.path("readme.txt"), "");
    std::filesystem::create_directory(dir.path("sub"));
    std::vector<std::string> names;
    ASSERT_TRUE(platform::listDirectory(dir.dir(), names));
    for (const char* name : {"clserquelt.so", "readme.txt", "sub"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    std::vector<std::string> none;
    EXPECT_FALSE(platform::listDirectory(dir.path("missing"), none));
    EXPECT_TRUE(none.empty());
}

// The shorter new text must replace the longer old one completely, and the temporary file must be
// gone afterwards. When the source is missing the call fails and the target keeps its content.
TEST(PlatformTest, ReplaceFilePutsTheNewFileInPlace)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    writeWholeFile(dir.path("settings.ini.tmp"), "new");
    writeWholeFile(dir.path("settings.ini"), "old and longer");
    EXPECT_TRUE(platform::replaceFile(dir.path("settings.ini.tmp"), dir.path("settings.ini")));
    EXPECT_EQ(readWholeFile(dir.path("settings.ini")), "new");
    EXPECT_FALSE(fileExists(dir.path("settings.ini.tmp")));

    EXPECT_FALSE(platform::replaceFile(dir.path("missing"), dir.path("settings.ini")));
    EXPECT_EQ(readWholeFile(dir.path("settings.ini")), "new");
}

// After a flush, a position of zero in the temporary file means no escape bytes were written. A
// null stream is accepted without output.
TEST(PlatformTest, NoColourGoesIntoAFile)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    platform::setConsoleTextAttribute(file, 0x0C);
    std::fflush(file);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
    platform::setConsoleTextAttribute(nullptr, 0x0C);
}

// The opener is called on every open, not only the first, so two opens give two calls. The console
// counts as open afterwards.
TEST(PlatformTest, OpeningTheDebugConsoleCallsTheInstalledOpener)
{
    openerCalls = 0;
    platform::setDebugConsoleOpener(countingOpener);
    platform::openDebugConsole();
    platform::openDebugConsole();
    platform::setDebugConsoleOpener(nullptr);
    EXPECT_EQ(openerCalls, 2);
    EXPECT_TRUE(platform::debugConsoleOpen());
}

// The threadsafe style re-runs the test binary, so this check sees a process in which nothing has
// opened the debug console yet.
TEST(PlatformDeathTest, TheDebugConsoleStartsClosed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(platform::debugConsoleOpen() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

// A backslash path, a path with a space and a 600-character value each read back exactly. Setting
// an empty value makes the variable read as empty again, so the test leaves no value behind.
TEST(PlatformTest, EnvironmentVariablesAreSetReadAndRemoved)
{
    const char* name = "QUELT_PLATFORM_TEST_VARIABLE";
    EXPECT_EQ(platform::environmentVariable(name), "");
    const std::string values[] = {"C:\\cameralink", "/opt/camera link", std::string(600, 'v')};
    for (const std::string& value : values) {
        platform::setEnvironmentVariable(name, value);
        EXPECT_EQ(platform::environmentVariable(name), value);
    }
    platform::setEnvironmentVariable(name, "");
    EXPECT_EQ(platform::environmentVariable(name), "");
}
