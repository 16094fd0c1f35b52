// Standard output led into the debug console: every byte reaches the receiver, a
// terminal behind standard output still gets them, and standard output comes back.
#include "../foundation/TempDir.h"
#include "../foundation/Terminal.h"
#include "Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

// What the capture hands over, and a bounded wait for it.
class Received {
public:
    // The receiver appends under the lock and notifies after releasing it; it may run on the
    // capture's own thread, so waitFor and all() take the same lock.
    platform::StandardOutputCapture::Receiver receiver()
    {
        return [this](const char* data, size_t size) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                bytes.append(data, size);
            }
            arrived.notify_all();
        };
    }
    // Waits up to ten seconds for the received bytes to end with ending, then returns whatever has
    // arrived, so a timeout shows up as a mismatch in the caller's check.
    std::string waitFor(const std::string& ending)
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [&] {
            return bytes.size() >= ending.size() &&
                   bytes.compare(bytes.size() - ending.size(), ending.size(), ending) == 0;
        });
        return bytes;
    }
    std::string all()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return bytes;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::string bytes;
};

// Puts standard output on another descriptor while it lives.
class StandardOutputOn {
public:
    // Descriptor 1 is duplicated before the redirect so the destructor can put it back; flushing
    // first sends already buffered text to the old target.
    explicit StandardOutputOn(int descriptor) : saved(dup(1))
    {
        std::fflush(stdout);
        dup2(descriptor, 1);
    }
    ~StandardOutputOn()
    {
        // Flush, restore descriptor 1 from the copy, then close the copy, so no descriptor is left
        // open per use.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    StandardOutputOn(const StandardOutputOn&) = delete;
    StandardOutputOn& operator=(const StandardOutputOn&) = delete;

private:
    int saved;
};

// Flushing makes each write reach descriptor 1 at once instead of waiting in the stdio buffer.
void writeToStandardOutput(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

TEST(StandardOutputCaptureTest, TerminalKeepsGettingWhatTheReceiverGets)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    StandardOutputOn onTerminal(fileno(terminal.terminal()));
    Received received;
    {
        // The capture lives only within this block; ending the block must still hand over bytes
        // written just before.
        const auto capture = platform::captureStandardOutput(received.receiver());
        ASSERT_NE(capture, nullptr);
        writeToStandardOutput("\033[0;91;40mfirst line\n");
        EXPECT_EQ(received.waitFor("first line\n"), "\033[0;91;40mfirst line\n");
        EXPECT_EQ(terminal.takeThrough('\n'), "\033[0;91;40mfirst line\n");
        // Written just before the capture ends: handed over all the same.
        writeToStandardOutput("last words\n");
    }
    EXPECT_EQ(received.all(), "\033[0;91;40mfirst line\nlast words\n");
    EXPECT_EQ(terminal.takeThrough('\n'), "last words\n");

    // With the capture gone, writes go straight to the terminal and the receiver's bytes stay as
    // they were.
    writeToStandardOutput("straight to the terminal\n");
    EXPECT_EQ(terminal.takeThrough('\n'), "straight to the terminal\n");
    EXPECT_EQ(received.all(), "\033[0;91;40mfirst line\nlast words\n");
}

TEST(StandardOutputCaptureTest, RedirectedOutputGetsNothingWhileCaptured)
{
    TempDir directory;
    ASSERT_TRUE(directory.valid());
    std::FILE* file = std::fopen(directory.path("stdout").c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        // The capture is made inside the file redirect, so it ends first and descriptor 1 then
        // goes back to the file before the next write.
        StandardOutputOn onFile(fileno(file));
        Received received;
        {
            const auto capture = platform::captureStandardOutput(received.receiver());
            ASSERT_NE(capture, nullptr);
            writeToStandardOutput("only for the console\n");
            EXPECT_EQ(received.waitFor("console\n"), "only for the console\n");
        }
        writeToStandardOutput("back in the file\n");
    }
    std::fclose(file);
    // Only text written after the capture ended reaches the file; the captured line went to the
    // receiver alone.
    EXPECT_EQ(readWholeFile(directory.path("stdout")), "back in the file\n");
}

} // namespace
