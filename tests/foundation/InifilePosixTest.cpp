// What only POSIX lets a test arrange: a save cut short by a file size limit, FIFOs,
// links, file modes and a folder we may not write.
#include "Inifile.h"

#include "FileSizeLimit.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

TEST(INIFilePosixTest, SaveThatFailsPartWayKeepsTheOldFileWhole)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string settingsPath = dir.path("LorvexQueltFirmwareUpgrade.ini");
    const std::string old = "[Recent]\nLastFileOpen=C:\\fw\\old.bin\nLastPort=1\n\n\n";
    writeWholeFile(settingsPath, old);
    INIFile file(settingsPath.c_str());
    file.load();
    // A 20000-byte value makes the new text far larger than the 4096-byte limit set below, so the
    // write cannot finish.
    file.getOrAddSection("Recent")->setValue("LastFileOpen", std::string(20000, 'n').c_str());

    // Let no file grow beyond 4 KiB while saving: the write stops part-way with an error.
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active);
        // The limit is lifted again when it leaves scope, before the file is read back.
        file.save();
    }

    EXPECT_EQ(readWholeFile(settingsPath), old);
    // A failed save must also remove its own temporary file.
    EXPECT_FALSE(fileExists(settingsPath + ".tmp"));
}

namespace {

class INIFileOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    std::string settingsPath() const { return dir.path("LorvexQueltFirmwareUpgrade.ini"); }

    TempDir dir;
};

} // namespace

TEST_F(INIFileOnDiskTest, SomethingElseThanAFileInItsPlaceReadsAsEmptyAndIsLeftAlone)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    // Each case puts something other than a regular file at the settings path. load must read
    // nothing from it, and save must neither replace it nor leave a temporary file.
    const Case cases[] = {
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a directory",
         [this](const std::string& path) {
             std::filesystem::create_directory(dir.path("elsewhere"));
             std::filesystem::create_symlink(dir.path("elsewhere"), path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all clears what the previous case made. For the link it removes the link itself,
        // not its target.
        std::filesystem::remove_all(settingsPath());
        c.make(settingsPath());
        INIFile file(settingsPath().c_str());
        file.load(); // would block or spin for ever before
        EXPECT_EQ(file.sections.count, 0);
        file.getOrAddSection("S")->setValue("k", "v");
        file.save();
        // is_regular_file follows links, so for the link case this also shows that nothing was
        // written through the link.
        EXPECT_FALSE(std::filesystem::is_regular_file(settingsPath()));
        EXPECT_FALSE(fileExists(settingsPath() + ".tmp"));
    }
    // The log is read by a relative name, so it comes from the working directory and not the
    // temporary folder. The check runs once after the loop, so one logged failure from any case
    // satisfies it.
    EXPECT_NE(readWholeFile("LorvexQueltFirmwareUpgrade.log").find("settings not saved"), std::string::npos)
        << "a failed save is logged";
}

TEST_F(INIFileOnDiskTest, SaveWritesThroughALinkToItsTargetAndKeepsTheFileMode)
{
    const std::string target = dir.path("real.ini");
    writeWholeFile(target, "[S]\nk=old\n");
    // An uncommon mode makes it visible whether save carries the old mode over to what it writes.
    chmod(target.c_str(), 0640);
    // The link target is relative and resolves against the link's own folder.
    std::filesystem::create_symlink("real.ini", settingsPath());
    INIFile file(settingsPath().c_str());
    file.load();
    file.getOrAddSection("S")->setValue("k", "new");
    file.save();
    // The link must still be there: save updates the target instead of putting a new file in the
    // link's place.
    EXPECT_TRUE(std::filesystem::is_symlink(settingsPath()));
    EXPECT_EQ(readWholeFile(target), "[S]\nk=new\n\n\n");
    struct stat facts {};
    ASSERT_EQ(stat(target.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
}

TEST_F(INIFileOnDiskTest, AReadOnlyFileIsLeftUnchangedEvenForItsOwner)
{
    writeWholeFile(settingsPath(), "[S]\nk=old\n");
    // The owner could still replace the file through its writable folder, and the test expects
    // save to leave both content and mode alone.
    chmod(settingsPath().c_str(), 0444);
    INIFile file(settingsPath().c_str());
    file.load();
    file.getOrAddSection("S")->setValue("k", "new");
    file.save();
    EXPECT_EQ(readWholeFile(settingsPath()), "[S]\nk=old\n");
    struct stat facts {};
    ASSERT_EQ(stat(settingsPath().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0444u);
}

TEST_F(INIFileOnDiskTest, AWritableFileInAFolderWeMayNotWriteIsSavedInPlace)
{
    // The save runs in a child that, when we are root, becomes nobody: root may write any folder.
    const std::string folder = dir.path("locked");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/settings.ini";
    writeWholeFile(path, "[S]\nk=old\n");
    // The temporary folder is opened to all users, so the unprivileged child can reach the locked
    // folder inside it.
    chmod(dir.dir().c_str(), 0755);
    chmod(path.c_str(), 0666);
    // The folder is made read-only after the file is written, so no new file can be created beside
    // it. Only writing the existing file in place can succeed.
    chmod(folder.c_str(), 0555);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 2 marks a failed privilege drop, and the parent's status check turns it into a
        // test failure.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        INIFile file(path.c_str());
        file.load();
        file.getOrAddSection("S")->setValue("k", "new");
        file.save();
        // _exit skips atexit handlers and static destructors, so the forked copy of the test
        // framework does no exit work of its own.
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    // The folder is made writable again before any assertion, so a failed assertion still lets
    // TempDir remove it.
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readWholeFile(path), "[S]\nk=new\n\n\n");
}

TEST_F(INIFileOnDiskTest, NothingPlantedUnderTheOldTemporaryNameIsWrittenThrough)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    // Each case plants something under the settings name plus .tmp before saving. The save must
    // still succeed and leave the planted item in place.
    const Case cases[] = {
        {"a link to a file",
         [this](const std::string& path) { std::filesystem::create_symlink(dir.path("precious.txt"), path); }},
        {"a link to nothing yet",
         [this](const std::string& path) { std::filesystem::create_symlink(dir.path("made.txt"), path); }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string planted = settingsPath() + ".tmp";
        std::filesystem::remove(planted);
        // precious.txt is rewritten each round, so a write through the link in any case shows as
        // changed content.
        writeWholeFile(dir.path("precious.txt"), "precious\n");
        c.plant(planted);
        INIFile file(settingsPath().c_str());
        file.getOrAddSection("S")->setValue("k", "v");
        file.save(); // would block on the FIFO before
        EXPECT_EQ(readWholeFile(dir.path("precious.txt")), "precious\n");
        // For the dangling link, following it on open would have created made.txt.
        EXPECT_FALSE(fileExists(dir.path("made.txt")));
        EXPECT_FALSE(std::filesystem::is_symlink(settingsPath()));
        EXPECT_EQ(readWholeFile(settingsPath()), "[S]\nk=v\n\n\n");
        // The planted link or FIFO is still there afterwards, so save neither followed it nor
        // removed it.
        EXPECT_TRUE(std::filesystem::is_symlink(planted) || std::filesystem::is_fifo(planted));
    }
}
