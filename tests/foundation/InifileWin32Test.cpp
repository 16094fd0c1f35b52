// What only Windows has: the read-only mark, which it honours on files and not on folders.
#include "Inifile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

TEST(INIFileWin32Test, TheReadOnlyMarkKeepsAFileButNotAFolderFromBeingSaved)
{
    // Each case gives whether the file exists before the save, whether the folder or the file gets
    // the read-only mark, and the exact bytes the file must hold afterwards. A marked folder still
    // lets the save write "k=new"; a marked file keeps "k=old".
    const struct {
        const char* what;
        bool fileThere;
        bool folderMarked;
        bool fileMarked;
        const char* saved;
    } cases[] = {
        // Explorer marks customised folders such as Documents so.
        {"a marked folder", true, true, false, "[S]\nk=new\n\n\n"},
        {"a marked folder without the file", false, true, false, "[S]\nk=new\n\n\n"},
        {"a marked file", true, false, true, "[S]\nk=old\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.valid());
        const std::string folder = dir.path("folder");
        std::filesystem::create_directory(folder);
        const std::string path = folder + "\\LorvexQueltFirmwareUpgrade.ini";
        if (c.fileThere)
            writeWholeFile(path, "[S]\nk=old\n");
        if (c.fileMarked) {
            // The mark is set only after the file is written, since writing a read-only file would
            // fail.
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        if (c.folderMarked) {
            // The directory attribute is kept beside the read-only one, so the folder is only
            // marked and not changed in kind.
            ASSERT_TRUE(SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
        }
        INIFile file(path.c_str());
        file.getOrAddSection("S")->setValue("k", "new");
        file.save();
        EXPECT_EQ(readWholeFile(path), c.saved);
        // Both marks are cleared so that TempDir can delete the file and folder; Windows refuses
        // to delete a read-only file.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_DIRECTORY);
    }
}
