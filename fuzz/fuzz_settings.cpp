// The settings reader and a save/load round trip: whatever the file holds, what is
// read is saved so that it reads back the same, and a second save changes nothing.
#include "FuzzFile.h"
#include "Inifile.h"

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Contents = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Contents contentsOf(const INIFile& file)
{
    Contents contents;
    for (int32_t i = 0; i < file.sections.count; ++i) {
        const INIFileSection* section = file.sections.items[i];
        contents.emplace_back(section->name.c_str(), std::vector<std::pair<std::string, std::string>>());
        for (int32_t j = 0; j < section->entries.count; ++j)
            contents.back().second.emplace_back(section->entries.items[j]->key.c_str(),
                                                section->entries.items[j]->value.c_str());
    }
    return contents;
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = scratchPath("settings");
    writeScratch(path, data, size);
    INIFile first(path.c_str());
    first.load();
    first.save();
    const std::string saved = bytesOf(path);

    INIFile second(path.c_str());
    second.load();
    if (contentsOf(second) != contentsOf(first))
        __builtin_trap();
    second.save();
    if (bytesOf(path) != saved)
        __builtin_trap();
    return 0;
}
