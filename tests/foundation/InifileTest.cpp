/*
 * Tests INIFile's text format and its saving against files in a temporary folder. contentsOf
 * flattens an INIFile into vectors of section names and key/value pairs in list order, so whole
 * contents compare in one EXPECT_EQ. The fixture's loaded writes bytes, loads them into a fresh
 * INIFile and returns that flat form. The tests cover quirks of headers and lines, case-sensitive
 * and duplicate lookups, the exact bytes save writes, round trips, and what save leaves beside the
 * file under .tmp names.
 */
#include "Inifile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Entries>>;

// Everything the file holds, in list order.
Sections contentsOf(const INIFile& file)
{
    Sections sections;
    // The sections and entries arrays are read directly by count and items, so duplicates and
    // their order stay visible; getSection would show only the first match.
    for (int32_t i = 0; i < file.sections.count; ++i) {
        const INIFileSection* section = file.sections.items[i];
        Entries entries;
        for (int32_t j = 0; j < section->entries.count; ++j)
            entries.emplace_back(section->entries.items[j]->key.c_str(), section->entries.items[j]->value.c_str());
        sections.emplace_back(section->name.c_str(), entries);
    }
    return sections;
}

std::string valueOf(INIFile& file, const char* section, const char* key)
{
    // getValue takes the section pointer, so a missing section (nullptr) gives empty text and does
    // not crash.
    return INIFileSection::getValue(file.getSection(section), key).c_str();
}

class INIFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    // Loads the given bytes as a settings file.
    Sections loaded(const std::string& bytes)
    {
        writeWholeFile(settingsPath(), bytes);
        INIFile file(settingsPath().c_str());
        file.load();
        return contentsOf(file);
    }

    std::string settingsPath() const { return dir.path("LorvexQueltFirmwareUpgrade.ini"); }

    // Names ending in ".tmp" in the settings' folder, sorted.
    std::vector<std::string> temporaryFilesBeside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.dir())) {
            const std::string name = entry.path().filename().string();
            // The size > 4 check leaves out a file named just ".tmp".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

} // namespace

TEST_F(INIFileTest, ConstructionDoesNotTouchTheFile)
{
    INIFile file(settingsPath().c_str());
    EXPECT_EQ(file.sections.count, 0);
    EXPECT_TRUE(file.fileName == settingsPath().c_str());
    // Construction only stores the name: the file is neither read nor created.
    EXPECT_FALSE(fileExists(settingsPath()));
}

TEST_F(INIFileTest, WithoutAFileEverySettingReadsAsEmptyAndSaveCreatesIt)
{
    INIFile file(settingsPath().c_str());
    file.load();
    EXPECT_EQ(file.sections.count, 0);
    EXPECT_EQ(valueOf(file, "Recent", "LastPort"), "");
    EXPECT_EQ(INIFileSection::getEntry(file.getSection("Debug"), "Console"), nullptr);

    file.getOrAddSection("Recent")->setValue("LastFileOpen", "C:\\fw\\quelt.bin");
    file.getOrAddSection("Recent")->setValue("LastPort", "2");
    file.getOrAddSection("Debug")->setValue("Console", "TRUE");
    file.save();
    // Each entry ends with a line feed, each section with one more, and the whole file with
    // another. That is why the last section is followed by "\n\n\n".
    EXPECT_EQ(readWholeFile(settingsPath()),
              "[Recent]\nLastFileOpen=C:\\fw\\quelt.bin\nLastPort=2\n\n[Debug]\nConsole=TRUE\n\n\n");
    EXPECT_FALSE(fileExists(settingsPath() + ".tmp"));
    // No temporary file of any name may remain after a successful save.
    EXPECT_EQ(temporaryFilesBeside(), std::vector<std::string>{});
}

TEST_F(INIFileTest, TextForms)
{
    INIFileSectionEntry entry("key", "value");
    EXPECT_TRUE(entry.toString() == "key=value\n");

    INIFile file(settingsPath().c_str());
    // With no sections, the file's text is just the final line feed.
    EXPECT_TRUE(file.toString() == "\n");
    INIFileSection* section = file.getOrAddSection("S");
    EXPECT_TRUE(section->toString() == "[S]\n\n");
    section->setValue("k", "v");
    EXPECT_TRUE(section->toString() == "[S]\nk=v\n\n");
    EXPECT_TRUE(file.toString() == "[S]\nk=v\n\n\n");
}

TEST_F(INIFileTest, AnEmptyFileIsSavedAsOneLineFeed)
{
    INIFile file(settingsPath().c_str());
    file.save();
    EXPECT_EQ(readWholeFile(settingsPath()), "\n");
}

TEST_F(INIFileTest, ReadsSectionsAndEntriesInFileOrder)
{
    const Sections expected = {
        {"Recent", {{"LastFileOpen", "C:\\a.bin"}, {"LastPort", "1"}}},
        {"Debug", {{"Console", "false"}}},
    };
    EXPECT_EQ(loaded("[Recent]\nLastFileOpen=C:\\a.bin\nLastPort=1\n\n[Debug]\nConsole=false\n"), expected);
}

TEST_F(INIFileTest, CrLfLinesReadLikeLfLinesAndAreWrittenWithLfAlone)
{
    const std::string lf = "[Recent]\nLastPort=3\n";
    const std::string crlf = "[Recent]\r\nLastPort=3\r\n";
    // The CR before each LF is dropped while reading, so both files load to the same contents.
    EXPECT_EQ(loaded(crlf), loaded(lf));

    writeWholeFile(settingsPath(), crlf);
    INIFile file(settingsPath().c_str());
    file.load();
    file.save();
    // Save always writes LF alone, so the CRLF file comes back with LF line ends.
    EXPECT_EQ(readWholeFile(settingsPath()), "[Recent]\nLastPort=3\n\n\n");
}

TEST_F(INIFileTest, LineQuirks)
{
    // Each line is loaded under [S]. The expected parts show the line is trimmed at both ends,
    // then split at its first =, and the two parts are not trimmed again: "  key = value  " gives
    // "key " and " value".
    const struct {
        const char* why;
        const char* line;
        const char* key;
        const char* value;
    } cases[] = {
        {"blanks beside = stay, outer blanks go", "  key = value  ", "key ", " value"},
        {"tabs at the ends go with the line's trim", "\tkey\t=\tvalue\t", "key\t", "\tvalue"},
        {"a line that begins with ; is an entry", ";comment", ";comment", ";comment"},
        {"a line without = is both key and value", "lonely word", "lonely word", "lonely word"},
        {"a leading = gives an empty key", "=x", "", "x"},
        {"further = belong to the value", "a=b=c", "a", "b=c"},
        {"an empty value", "k=", "k", ""},
        {"a lone =", "=", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Sections expected = {{"S", {{c.key, c.value}}}};
        EXPECT_EQ(loaded(std::string("[S]\n") + c.line + "\n"), expected);
    }
}

TEST_F(INIFileTest, AnEntryWithoutEqualsIsWrittenBackWithOne)
{
    writeWholeFile(settingsPath(), "[S]\n;comment\n");
    INIFile file(settingsPath().c_str());
    file.load();
    file.save();
    // A line without = was loaded with its text as both key and value, so save writes it back as
    // key=value.
    EXPECT_EQ(readWholeFile(settingsPath()), "[S]\n;comment=;comment\n\n\n");
}

TEST_F(INIFileTest, CommentsAndBlankLinesAreSkippedAndNotWrittenBack)
{
    // Only lines whose trimmed text begins with # are comments. Blank lines, including one holding
    // a tab or a space before a CR, are skipped.
    writeWholeFile(settingsPath(), "# settings\n\n[S]\n  # indented comment\n\t\n \r\nk=v\n#k=w\n");
    INIFile file(settingsPath().c_str());
    file.load();
    const Sections expected = {{"S", {{"k", "v"}}}};
    EXPECT_EQ(contentsOf(file), expected);
    file.save();
    EXPECT_EQ(readWholeFile(settingsPath()), "[S]\nk=v\n\n\n");
}

TEST_F(INIFileTest, HeaderQuirks)
{
    // After trimming, the name runs from the [ to the last ] on the line, or to the line's end if
    // there is none. So "[a]b]c" gives "a]b", and text after the last ] is dropped.
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"[Recent]", "Recent"},
        {"[Recent] trailing", "Recent"},
        {"[Recent", "Recent"},
        {"[Recent]]", "Recent]"},
        {"[a]b]c", "a]b"},
        {"[]", ""},
        {"[", ""},
        {"  [Debug]  ", "Debug"},
        {"[My Section]", "My Section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const Sections expected = {{c.name, {{"k", "v"}}}};
        EXPECT_EQ(loaded(std::string(c.header) + "\nk=v\n"), expected);
    }
}

TEST_F(INIFileTest, AnEntryBeforeTheFirstHeaderIsDropped)
{
    const Sections expected = {{"S", {{"k", "v"}}}};
    // Lines before any header have no section to join and are dropped, whether or not they hold an
    // =.
    EXPECT_EQ(loaded("orphan=1\nalone\n[S]\nk=v\n"), expected);
    EXPECT_EQ(loaded("orphan=1\n"), Sections{});
}

TEST_F(INIFileTest, DuplicateSectionsAndKeys)
{
    writeWholeFile(settingsPath(), "[S]\nk=1\nk=2\n[T]\nk=t\n[S]\nk=3\n");
    INIFile file(settingsPath().c_str());
    file.load();
    // A repeated header makes a new section; sections are never merged.
    ASSERT_EQ(file.sections.count, 3);
    EXPECT_EQ(file.getSection("S"), file.sections.items[0]);
    EXPECT_EQ(file.getOrAddSection("S"), file.sections.items[0]);
    // Lookups find the first section with the name and, within it, the first entry with the key.
    EXPECT_EQ(valueOf(file, "S", "k"), "1");

    file.getOrAddSection("S")->setValue("k", "first");
    file.getOrAddSection("S")->setValue("new", "n");
    EXPECT_EQ(file.sections.count, 3);
    file.save();
    // setValue changes the first matching entry in place and adds an unknown key at that section's
    // end. The later duplicates are written back as they were.
    EXPECT_EQ(readWholeFile(settingsPath()), "[S]\nk=first\nk=2\nnew=n\n\n[T]\nk=t\n\n[S]\nk=3\n\n\n");
}

TEST_F(INIFileTest, NamesAndKeysAreCaseSensitive)
{
    writeWholeFile(settingsPath(), "[Recent]\nLastPort=1\nlastport=2\n[recent]\nLastPort=3\n");
    INIFile file(settingsPath().c_str());
    file.load();
    EXPECT_EQ(valueOf(file, "Recent", "LastPort"), "1");
    EXPECT_EQ(valueOf(file, "Recent", "lastport"), "2");
    EXPECT_EQ(valueOf(file, "recent", "LastPort"), "3");
    EXPECT_EQ(valueOf(file, "RECENT", "LastPort"), "");
    EXPECT_EQ(file.getSection("RECENT"), nullptr);
}

TEST_F(INIFileTest, GetOrAddSectionAppendsOnlyWhenMissing)
{
    INIFile file(settingsPath().c_str());
    INIFileSection* first = file.getOrAddSection("A");
    INIFileSection* second = file.getOrAddSection("B");
    EXPECT_EQ(file.getOrAddSection("A"), first);
    ASSERT_EQ(file.sections.count, 2);
    EXPECT_EQ(file.sections.items[1], second);
    EXPECT_EQ(first->entries.count, 0);
}

TEST_F(INIFileTest, LookupsOnAnAbsentSectionAnswerNone)
{
    EXPECT_EQ(INIFileSection::getEntry(nullptr, "k"), nullptr);
    EXPECT_TRUE(INIFileSection::getValue(nullptr, "k") == "");
}

TEST_F(INIFileTest, GetValueReturnsACopy)
{
    INIFile file(settingsPath().c_str());
    INIFileSection* section = file.getOrAddSection("S");
    section->setValue("k", "v");
    // getValue gives its own String, so changing the copy leaves the entry alone, and a later
    // setValue does not reach the copy.
    String::String copy = INIFileSection::getValue(section, "k");
    copy = "changed";
    EXPECT_EQ(valueOf(file, "S", "k"), "v");
    section->setValue("k", "w");
    EXPECT_TRUE(copy == "changed");
    // setValue on an existing key replaced the value and did not add an entry.
    EXPECT_EQ(section->entries.count, 1);
}

TEST_F(INIFileTest, AddEntryKeepsDuplicateKeys)
{
    INIFile file(settingsPath().c_str());
    INIFileSection* section = file.getOrAddSection("S");
    // addEntry appends without looking for the key, unlike setValue, so lookups still see the
    // first entry.
    section->addEntry(new INIFileSectionEntry("k", "1"));
    section->addEntry(new INIFileSectionEntry("k", "2"));
    EXPECT_EQ(section->entries.count, 2);
    EXPECT_EQ(valueOf(file, "S", "k"), "1");
}

TEST_F(INIFileTest, ALineOfAnyLengthIsOneEntryAndSavesBackUnchanged)
{
    // The lengths straddle readLine's 1023-byte pieces. With "k=" in front, 1021 v's make a line
    // of exactly 1023 bytes before its line feed, and 1022 make one byte more, so loading must
    // join the pieces instead of splitting one value into extra entries.
    for (const size_t length : {1021u, 1022u, 1100u, 200000u}) {
        SCOPED_TRACE(length);
        const std::string bytes = "[S]\nk=" + std::string(length, 'v') + "\nn=1\n\n\n";
        const Sections expected = {{"S", {{"k", std::string(length, 'v')}, {"n", "1"}}}};
        EXPECT_EQ(loaded(bytes), expected);
        INIFile file(settingsPath().c_str());
        file.load();
        file.save();
        EXPECT_EQ(readWholeFile(settingsPath()), bytes) << "the file must not grow from one save to the next";
    }
}

TEST_F(INIFileTest, LoadAppendsToWhatIsHeld)
{
    writeWholeFile(settingsPath(), "[S]\nk=v\n");
    INIFile file(settingsPath().c_str());
    file.load();
    // The second load adds a second copy instead of replacing what the first one read.
    file.load();
    const Sections expected = {{"S", {{"k", "v"}}}, {"S", {{"k", "v"}}}};
    EXPECT_EQ(contentsOf(file), expected);
}

TEST_F(INIFileTest, AFileWithoutAFinalLineEndReadsItsLastLine)
{
    const Sections expected = {{"S", {{"k", "v"}}}};
    EXPECT_EQ(loaded("[S]\nk=v"), expected);
}

TEST_F(INIFileTest, ManySectionsAndEntriesRoundTrip)
{
    INIFile written(settingsPath().c_str());
    for (int s = 0; s < 40; ++s) {
        INIFileSection* section = written.getOrAddSection(String::Printf("Section%d", s));
        for (int e = 0; e < 40; ++e)
            section->setValue(String::Printf("key%d", e), String::Printf("%d", s * 100 + e));
    }
    written.save();

    INIFile read(settingsPath().c_str());
    read.load();
    // 40 sections of 40 entries each are compared with the written object's own contents, not with
    // literal text.
    EXPECT_EQ(contentsOf(read), contentsOf(written));
    EXPECT_EQ(valueOf(read, "Section39", "key39"), "3939");
}

TEST_F(INIFileTest, RoundTripQuirks)
{
    INIFile written(settingsPath().c_str());
    INIFileSection* section = written.getOrAddSection("S");
    section->setValue("plain", "value");
    section->setValue("a=b", "c");
    section->setValue(" lead", "trail\t");
    section->setValue("#hidden", "x");
    section->setValue("[Fake", "y");
    section->setValue("after", "z");
    written.save();

    INIFile read(settingsPath().c_str());
    read.load();
    // Keys and values are written without escaping. So "a=b=c" splits at its first =, " lead" and
    // "trail\t" lose their outer blanks, "#hidden=x" becomes a comment, and "[Fake=y" becomes a
    // header named "Fake=y" that takes the next entry.
    const Sections expected = {
        {"S", {{"plain", "value"}, {"a", "b=c"}, {"lead", "trail"}}},
        {"Fake=y", {{"after", "z"}}},
    };
    EXPECT_EQ(contentsOf(read), expected);
}

TEST_F(INIFileTest, SaveReplacesTheWholeOldContent)
{
    // The old file is far longer than the new text, so any stray tail would show.
    writeWholeFile(settingsPath(), "[Old]\n" + std::string(5000, 'x') + "\n");
    INIFile file(settingsPath().c_str());
    // Nothing was loaded, so the old sections are not part of what is saved.
    file.getOrAddSection("New")->setValue("k", "v");
    file.save();
    EXPECT_EQ(readWholeFile(settingsPath()), "[New]\nk=v\n\n\n");
    EXPECT_FALSE(fileExists(settingsPath() + ".tmp"));
    EXPECT_EQ(temporaryFilesBeside(), std::vector<std::string>{});
}

TEST_F(INIFileTest, WhatLiesUnderTheOldTemporaryNameNeitherBlocksTheSaveNorIsChanged)
{
    // The save writes a new file of a name of its own; whatever is there is someone else's.
    struct Case {
        const char* what;
        bool directory;
    };
    const Case cases[] = {
        {"a file left over from a crash", false},
        {"a directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string planted = settingsPath() + ".tmp";
        std::filesystem::remove_all(planted);
        writeWholeFile(settingsPath(), "[Recent]\nLastPort=1\n");
        if (c.directory)
            std::filesystem::create_directory(planted);
        else
            writeWholeFile(planted, "left over from a crash");
        INIFile file(settingsPath().c_str());
        file.load();
        file.getOrAddSection("Recent")->setValue("LastPort", "2");
        file.save();
        // The settings file was replaced even though its .tmp name was taken, and the planted file
        // kept its content.
        EXPECT_EQ(readWholeFile(settingsPath()), "[Recent]\nLastPort=2\n\n\n");
        EXPECT_EQ(std::filesystem::is_directory(planted), c.directory);
        if (!c.directory) {
            EXPECT_EQ(readWholeFile(planted), "left over from a crash");
        }
        // The planted item is the only .tmp name in the folder, so whatever name the save used is
        // gone.
        EXPECT_EQ(temporaryFilesBeside(), std::vector<std::string>{"LorvexQueltFirmwareUpgrade.ini.tmp"});
    }
}

TEST_F(INIFileTest, SaveIntoAMissingFolderDoesNothing)
{
    INIFile file(dir.path("gone/settings.ini").c_str());
    file.getOrAddSection("S")->setValue("k", "v");
    file.save();
    // Save does not create the missing parent folder.
    EXPECT_FALSE(fileExists(dir.path("gone")));
}

TEST_F(INIFileTest, SaveThatCannotReplaceTheFileLeavesNoTemporaryFile)
{
    // A directory in the file's place cannot be renamed over.
    std::filesystem::create_directory(settingsPath());
    writeWholeFile(settingsPath() + "/inside", "kept");
    INIFile file(settingsPath().c_str());
    file.getOrAddSection("S")->setValue("k", "v");
    file.save();
    // The file inside must survive, showing that save did not clear the directory.
    EXPECT_EQ(readWholeFile(settingsPath() + "/inside"), "kept");
    EXPECT_FALSE(fileExists(settingsPath() + ".tmp"));
    EXPECT_EQ(temporaryFilesBeside(), std::vector<std::string>{});
}

TEST_F(INIFileTest, ArbitraryBytesNeverBreakLoading)
{
    // A fixed seed makes the same 20000 bytes on every run. Depending on one bit of the state,
    // each byte is either one of the characters the reader treats specially or any byte value at
    // all.
    std::string bytes;
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        const char pick = static_cast<char>(state >> 24);
        // Plenty of the characters that mean something to the reader.
        const char meaningful[] = "[]=#;\r\n \t";
        // (state >> 9) % 9 picks one of the nine characters, so the array's terminating NUL at
        // index 9 is never chosen.
        bytes += (state & 0x100) ? meaningful[(state >> 9) % 9] : pick;
    }
    writeWholeFile(settingsPath(), bytes);
    INIFile file(settingsPath().c_str());
    file.load();
    ASSERT_GT(file.sections.count, 0) << "the bytes hold section headers";
    file.save();
    const std::string saved = readWholeFile(settingsPath());
    // What was loaded survives saving: loading the saved file and saving again changes nothing.
    INIFile again(settingsPath().c_str());
    again.load();
    // The counts must match before both arrays are indexed by the same i.
    ASSERT_EQ(again.sections.count, file.sections.count);
    for (int32_t i = 0; i < file.sections.count; ++i)
        EXPECT_EQ(std::string(again.sections.items[i]->toString().c_str()),
                  std::string(file.sections.items[i]->toString().c_str()));
    again.save();
    // A second save of the reloaded file must give the same bytes as the first save.
    EXPECT_EQ(readWholeFile(settingsPath()), saved);
}
