// One open file stream, byte-exact, closed by its destructor.
#pragma once

#include "Stringcls.h"

#include <cstdint>
#include <cstdio>

class FileIO {
public:
    enum Mode { Read = 0, Write = 1, Append = 3, CreateNew = 5 };

    // Throws the integer 0 when the file cannot be opened or is no regular file
    // (a directory, FIFO or device is refused without blocking). CreateNew throws
    // when anything, a link too, is already at the path.
    FileIO(const String::String& path, int mode);
    ~FileIO();
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    // The next line with its line end, at most 1023 bytes; empty at the end.
    String::String readLine();
    // The next line with its line end, whatever its length; empty at the end.
    String::String readWholeLine();
    // Up to size bytes into buffer; the number of bytes read.
    int64_t read(void* buffer, int64_t size);
    // Writes the text's bytes; false when not all of them were written.
    bool write(const String::String& text);
    // Length in bytes; leaves the position at the start. -1 when unknown.
    int64_t getSize();
    int64_t tell();
    // Flushes and closes; false when anything written could not be stored.
    bool close();

private:
    std::FILE* file;
};
