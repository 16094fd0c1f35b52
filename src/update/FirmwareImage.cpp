/*
 * Reads a firmware file whole into one heap buffer; read wraps load for sharing, and load empties
 * the image first, so after any failure loaded() is false while measuredSize may still hold the
 * length.
 */
#include "FirmwareImage.h"

#include "Fileio.h"

#include <cstdint>
#include <new>

SharedImage FirmwareImage::read(const String::String& path)
{
    const std::shared_ptr<FirmwareImage> image(new (std::nothrow) FirmwareImage);
    if (image)
        image->load(path);
    return image;
}

bool FirmwareImage::load(const String::String& path)
{
    release();
    measured = -1;
    try {
        FileIO file(path, FileIO::Read);
        const int64_t length = file.getSize();
        // The cap keeps the length within int32_t, so the later narrowing casts cannot overflow.
        if (length < 0 || length > INT32_MAX)
            return false;
        measured = static_cast<int32_t>(length);
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
        if (!buffer || file.read(buffer.get(), length) != length)
            return false;
        // Stored only after a full read, so a short read leaves the image empty.
        bytes = std::move(buffer);
        byteCount = measured;
        return true;
    } catch (int) {
        return false;
    }
}

void FirmwareImage::release()
{
    bytes.reset();
    byteCount = 0;
}
