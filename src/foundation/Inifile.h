// The settings file: named sections of key=value entries, read once, written whole.
#pragma once

#include "Stringcls.h"
#include "Vectortemplate.h"

class INIFileSectionEntry {
public:
    INIFileSectionEntry(String::String key, String::String value);
    String::String toString() const;

    String::String key;
    String::String value;
};

using INIFileSectionEntryVector = VectorTemplate<INIFileSectionEntry>;

class INIFileSection {
public:
    explicit INIFileSection(String::String name);

    // Lookups take the section as an argument so that the absent section of a
    // failed getSection reads as having no entries.
    static INIFileSectionEntry* getEntry(INIFileSection* section, String::String key);
    static String::String getValue(INIFileSection* section, String::String key);
    void setValue(String::String key, String::String value);
    void addEntry(INIFileSectionEntry* entry);
    String::String toString() const;

    INIFileSectionEntryVector entries;
    String::String name;
};

using INIFileSectionVector = VectorTemplate<INIFileSection>;

class INIFile {
public:
    explicit INIFile(String::String fileName);

    // False when the file exists but cannot be read (a directory, a FIFO, no permission):
    // it then reads as empty, as a missing one does.
    bool load();
    void save();
    INIFileSection* getSection(String::String name);
    INIFileSection* getOrAddSection(String::String name);
    String::String toString() const;

    INIFileSectionVector sections;
    String::String fileName;
};
