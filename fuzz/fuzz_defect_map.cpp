// The defect-map line parser: any line gives an entry, and an entry's own
// "x;y;type" text parses back to the same entry.
#include "DefectPixelMap.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const DefectMapEntry entry = parseDefectMapLine(text.c_str());
    const String::String shown = defectMapEntryText(entry);
    if (shown.length() == 0)
        __builtin_trap();
    const DefectMapEntry again = parseDefectMapLine(String::Printf("%d;%d;%d", entry.x, entry.y, entry.type));
    if (again.x != entry.x || again.y != entry.y || again.type != entry.type)
        __builtin_trap();
    return 0;
}
