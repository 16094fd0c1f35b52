#include "Inifile.h"

#include "Fileio.h"
#include "Platform.h"

#include <cstdio>
#include <new>

INIFileSectionEntry::INIFileSectionEntry(String::String key, String::String value)
    : key(key), value(value)
{
}

String::String INIFileSectionEntry::toString() const
{
    return key + "=" + value + "\n";
}

INIFileSection::INIFileSection(String::String name) : name(name) {}

INIFileSectionEntry* INIFileSection::getEntry(INIFileSection* section, String::String key)
{
    if (!section)
        return nullptr;
    for (int32_t i = 0; i < section->entries.count; ++i)
        if (section->entries.items[i]->key == key)
            return section->entries.items[i];
    return nullptr;
}

String::String INIFileSection::getValue(INIFileSection* section, String::String key)
{
    INIFileSectionEntry* entry = getEntry(section, key);
    return entry ? entry->value : String::String();
}

void INIFileSection::setValue(String::String key, String::String value)
{
    if (INIFileSectionEntry* entry = getEntry(this, key))
        entry->value = value;
    else
        addEntry(new INIFileSectionEntry(key, value));
}

void INIFileSection::addEntry(INIFileSectionEntry* entry)
{
    entries.add(entry);
}

String::String INIFileSection::toString() const
{
    String::String text = String::String("[") + name + "]\n";
    for (int32_t i = 0; i < entries.count; ++i)
        text = text + entries.items[i]->toString();
    return text + "\n";
}

INIFile::INIFile(String::String fileName) : fileName(fileName) {}

void INIFile::load()
{
    try {
        FileIO file(fileName, FileIO::Read);
        const int64_t size = file.getSize();
        INIFileSection* current = nullptr;
        do {
            const String::String line = file.readLine().trim();
            if (line.length() == 0 || line.startsWith("#"))
                continue;
            if (line.startsWith("[")) {
                const int32_t close = line.lastIndexOf("]");
                current = new INIFileSection(line.substring(1, close < 0 ? -1 : close));
                sections.add(current);
                continue;
            }
            // An entry before any section header has nowhere to go: dropped.
            if (!current)
                continue;
            const int32_t equals = line.indexOf("=");
            if (equals < 0)
                current->addEntry(new INIFileSectionEntry(line, line));
            else
                current->addEntry(new INIFileSectionEntry(line.substring(0, equals), line.substring(equals + 1)));
        } while (file.tell() >= 0 && file.tell() < size);
    } catch (...) {
        // Settings are a convenience: what was read stays, the rest reads as empty.
    }
}

void INIFile::save()
{
    // Write beside the file and swap it in, so a failure part-way keeps the old settings.
    const String::String temporary = fileName + ".tmp";
    bool written = false;
    try {
        FileIO file(temporary, FileIO::Write);
        written = file.write(toString());
        written = file.close() && written;
    } catch (...) {
        return;
    }
    if (!written || !platform::replaceFile(temporary.c_str(), fileName.c_str()))
        std::remove(temporary.c_str());
}

INIFileSection* INIFile::getSection(String::String name)
{
    for (int32_t i = 0; i < sections.count; ++i)
        if (sections.items[i]->name == name)
            return sections.items[i];
    return nullptr;
}

INIFileSection* INIFile::getOrAddSection(String::String name)
{
    if (INIFileSection* section = getSection(name))
        return section;
    INIFileSection* section = new INIFileSection(name);
    sections.add(section);
    return section;
}

String::String INIFile::toString() const
{
    String::String text;
    for (int32_t i = 0; i < sections.count; ++i)
        text = text + sections.items[i]->toString();
    return text + "\n";
}
