// A firmware image file held whole in memory.
#pragma once

#include "Stringcls.h"

#include <cstdint>
#include <memory>

class FirmwareImage;
// One image read once and shared, unchanged, by every job of a run.
using SharedImage = std::shared_ptr<const FirmwareImage>;

class FirmwareImage {
public:
    // The file read into a new image; one that could not be read is not loaded().
    // Null only when there was no memory for the image object itself.
    static SharedImage read(const String::String& path);

    // Reads the whole file. False when it cannot be opened, is a directory, is 2 GiB
    // or more, or yields fewer bytes than its length; then the image is empty.
    bool load(const String::String& path);

    bool loaded() const { return bytes != nullptr; }
    const uint8_t* data() const { return bytes.get(); }
    int32_t size() const { return byteCount; }
    // The file's length once it has been measured and fits a 32-bit count, else -1.
    int32_t measuredSize() const { return measured; }

private:
    void release();

    std::unique_ptr<uint8_t[]> bytes;
    int32_t byteCount = 0;
    int32_t measured = -1;
};
