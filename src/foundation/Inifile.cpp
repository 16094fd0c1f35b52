#include "Inifile.h"

#include "Fileio.h"
#include "Logging.h"
#include "Platform.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

INIFileSectionEntry::INIFileSectionEntry(String::String key, String::String value) : key(key), value(value) {}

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

bool INIFile::load()
{
    if (platform::pathKind(fileName.c_str()) == platform::PathKind::Missing)
        return true;
    try {
        FileIO file(fileName, FileIO::Read);
        INIFileSection* current = nullptr;
        for (String::String raw = file.readWholeLine(); raw.length() > 0; raw = file.readWholeLine()) {
            const String::String line = raw.trim();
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
        }
    } catch (int) {
        // Settings are a convenience: a directory or a FIFO in their place reads as empty.
        appLog.log(LogLevel::Warn, __FILE__, "INIFile::load", "settings file %s is no readable file", fileName.c_str());
        return false;
    } catch (...) {
        // What was read stays, the rest reads as empty.
    }
    return true;
}

namespace {

bool writeSettings(FileIO& file, const String::String& text)
{
    const bool written = file.write(text);
    return file.close() && written;
}

bool writeSettings(const String::String& path, const String::String& text)
{
    try {
        FileIO file(path, FileIO::Write);
        return writeSettings(file, text);
    } catch (int) {
        return false;
    }
}

enum class NewFile { Written, NotWritten, NotCreated };

// Writes a new file beside the target under a name nobody could have prepared, so
// that no link planted there leads the save into another file.
NewFile writeNewFileBeside(const std::string& target, const String::String& text, std::string& name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".%llx.tmp", static_cast<unsigned long long>(platform::counterNow()));
        name = target + suffix;
        std::unique_ptr<FileIO> file;
        try {
            file = std::make_unique<FileIO>(name.c_str(), FileIO::CreateNew);
        } catch (int) {
            continue;
        }
        if (writeSettings(*file, text))
            return NewFile::Written;
        std::remove(name.c_str());
        return NewFile::NotWritten;
    }
    return NewFile::NotCreated;
}

} // namespace

void INIFile::save()
{
    // A link is saved through: the file it leads to is the one replaced.
    const std::string target = platform::followLinks(fileName.c_str());
    const platform::PathKind kind = platform::pathKind(target);
    const char* refusal = nullptr;
    if (kind != platform::PathKind::Missing && kind != platform::PathKind::RegularFile)
        refusal = "is no regular file";
    else if (kind == platform::PathKind::RegularFile && !platform::fileWritable(target))
        refusal = "is read-only";
    if (refusal) {
        appLog.log(LogLevel::Error, __FILE__, "INIFile::save", "settings not saved: %s %s", target.c_str(), refusal);
        return;
    }
    const String::String text = toString();
    // Write beside the file and swap it in, so a failure part-way keeps the old settings.
    std::string temporary;
    const NewFile written = writeNewFileBeside(target, text, temporary);
    if (written == NewFile::Written &&
        (kind == platform::PathKind::Missing || platform::copyFileMode(target, temporary)) &&
        platform::replaceFile(temporary, target))
        return;
    if (written != NewFile::NotCreated) {
        if (written == NewFile::Written)
            std::remove(temporary.c_str());
        appLog.log(LogLevel::Error, __FILE__, "INIFile::save", "settings not saved: %s cannot be replaced",
                   target.c_str());
        return;
    }
    // Whether a folder may be written is found by trying: Windows keeps a read-only mark on
    // folders it does not honour. One we may not write in still lets us write the file in place.
    if (kind == platform::PathKind::RegularFile && writeSettings(target.c_str(), text))
        return;
    appLog.log(LogLevel::Error, __FILE__, "INIFile::save", "settings not saved: %s cannot be written", target.c_str());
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
