/*
 * Wraps one C stdio stream opened through the platform layer. The constructor either holds an open
 * stream or throws 0, and every later call checks for a null stream, because close sets it to
 * null.
 */
#include "Fileio.h"

#include "Platform.h"

#include <string>

FileIO::FileIO(const String::String& path, int mode) : file(nullptr)
{
    // An unknown mode leaves fopenMode null, so the constructor throws without trying to open
    // anything.
    const char* fopenMode = mode == Read        ? "rb"
                            : mode == Write     ? "wb"
                            : mode == Append    ? "ab"
                            : mode == CreateNew ? "wbx"
                                                : nullptr;
    if (fopenMode)
        file = platform::openRegularFile(path.c_str(), fopenMode);
    if (!file)
        throw 0;
}

FileIO::~FileIO()
{
    close();
}

String::String FileIO::readLine()
{
    char buffer[1024];
    if (!file || !std::fgets(buffer, sizeof buffer, file))
        return String::String();
    return String::String(buffer);
}

String::String FileIO::readWholeLine()
{
    std::string line;
    // A blank line still returns its "\n", so only the end of the file reads as empty.
    for (int character; file && (character = std::getc(file)) != EOF;) {
        // A zero byte would end the text early; it reads as a blank.
        line += character == 0 ? ' ' : static_cast<char>(character);
        if (character == '\n')
            break;
    }
    return line.c_str();
}

int64_t FileIO::read(void* buffer, int64_t size)
{
    if (!file || size <= 0)
        return 0;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(size), file));
}

bool FileIO::write(const String::String& text)
{
    const size_t size = static_cast<size_t>(text.length());
    return file && std::fwrite(text.c_str(), 1, size, file) == size;
}

int64_t FileIO::getSize()
{
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    // The position always goes back to the start, wherever it was before the call.
    const int64_t size = tell();
    std::fseek(file, 0, SEEK_SET);
    return size;
}

int64_t FileIO::tell()
{
    return file ? static_cast<int64_t>(std::ftell(file)) : -1;
}

bool FileIO::close()
{
    if (!file)
        return true;
    // The flush comes before fclose so that a failed write is reported. The stream is cleared even
    // on failure, so the destructor's second close returns true.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return flushed && closed;
}
