/*
 * Manages a temporary Camera Link directory for the simulator. It installs the simulator as a link
 * or a copy, next to an ini whose [library] section points the record at a file in the same
 * directory, and then reads that record back. calls parses each record line into a SimCall, and
 * ops, written and writeSizes filter those calls by port. image and hasImage look at the per-port
 * image file kept beside the record. The directory and everything in it are removed when the
 * SimDir is destroyed.
 */
#include "SimDir.h"

#include "TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace quelt_test {

const std::string kSimLibrary = libraryFile("clsersim");

std::string libraryFile(const std::string& stem)
{
    // QUELT_LIBRARY_SUFFIX comes from the build, so the name carries the platform's library
    // ending.
    return stem + QUELT_LIBRARY_SUFFIX;
}

SimDir::SimDir() : path_(makeTemporaryFolder("quelt-sim-"))
{
    // An empty path is taken as failure of makeTemporaryFolder.
    if (path_.empty())
        throw std::runtime_error("cannot create a temporary directory");
}

SimDir::~SimDir()
{
    // Errors are ignored so that the destructor never throws.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string SimDir::stem(const std::string& lib) const
{
    // Cuts at the last dot: clsersim.so gives clsersim, and a name without a dot is kept whole.
    const size_t dot = lib.rfind('.');
    return dot == std::string::npos ? lib : lib.substr(0, dot);
}

void SimDir::writeIni(const std::string& lib, const std::string& ini, const std::string& record) const
{
    // The simulator reads its text values with escapes: a Windows path's backslashes must be doubled.
    std::string escaped;
    // Only backslashes are doubled; every other character passes through unchanged.
    for (const char c : record)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The record key comes before the test's ini, so the test's own text can set it again.
    writeFile(stem(lib) + ".ini", "[library]\nrecord=" + escaped + "\n" + ini + "\n");
}

void SimDir::configure(const std::string& ini, const SimDir& records, const std::string& lib) const
{
    writeIni(lib, ini, records.recordPath(lib));
}

std::string SimDir::install(const std::string& lib, const std::string& ini, Install how) const
{
    const std::string target = file(lib);
    if (how == Install::Link) {
        // Where symbolic links are not to be had (Windows without the right), a hard
        // link is the same file to the loader too.
        std::error_code noSymlink;
        // A symlink failure is reported through noSymlink. The hard-link fallback takes no error
        // code, so its failure throws.
        fs::create_symlink(CLSERSIM_PATH, target, noSymlink);
        if (noSymlink)
            fs::create_hard_link(CLSERSIM_PATH, target);
    } else {
        // overwrite_existing lets an install replace a library already in place.
        fs::copy_file(CLSERSIM_PATH, target, fs::copy_options::overwrite_existing);
    }
    writeIni(lib, ini, recordPath(lib));
    return target;
}

std::string SimDir::installNoFlush(const std::string& lib, const std::string& ini) const
{
    const std::string target = file(lib);
    // This is always a copy, of the build without clFlushPort.
    fs::copy_file(CLSERSIM_NOFLUSH_PATH, target, fs::copy_options::overwrite_existing);
    writeIni(lib, ini, recordPath(lib));
    return target;
}

std::string SimDir::addBroken(const std::string& lib) const
{
    writeFile(lib, "this is not a shared library\n");
    return file(lib);
}

void SimDir::writeFile(const std::string& name, const std::string& bytes) const
{
    // Truncates, so a file written twice holds only the last bytes.
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file(name));
}

std::string SimDir::readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A missing file leaves the stream unopened and the result empty.
    text << in.rdbuf();
    return text.str();
}

std::string SimDir::recordPath(const std::string& lib) const
{
    return file(stem(lib) + ".record");
}

std::vector<SimCall> SimDir::calls(const std::string& lib) const
{
    std::vector<SimCall> result;
    // Each line is split on spaces: op, port, then the rate code for baud, the requested and
    // accepted counts for write and read, the result, the bytes in hex for write, and the time-out
    // for write and read. For example, write 1 4 1 -10004 67 1001 gives requested 4, accepted 1,
    // bytes g and time-out 1001.
    std::istringstream lines(readFile(recordPath(lib)));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        SimCall call;
        fields >> call.op >> call.port;
        if (call.op == "baud")
            fields >> call.code;
        if (call.op == "write" || call.op == "read")
            fields >> call.requested >> call.accepted;
        fields >> call.result;
        if (call.op == "write") {
            std::string hex;
            fields >> hex;
            // A hex field of - means no bytes were taken. Otherwise the hex digits are decoded in
            // pairs, and a trailing odd digit is ignored.
            for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
                call.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
        }
        if (call.op == "write" || call.op == "read")
            fields >> call.timeout;
        // A missing or unparsable field fails the stream, and the line is thrown with the error.
        if (!fields)
            throw std::runtime_error("malformed record line: " + line);
        result.push_back(call);
    }
    return result;
}

std::vector<std::string> SimDir::ops(int port, const std::string& lib) const
{
    std::vector<std::string> result;
    for (const SimCall& call : calls(lib)) {
        if (call.port == port)
            result.push_back(call.op);
    }
    return result;
}

std::string SimDir::written(int port, const std::string& lib) const
{
    std::string bytes;
    for (const SimCall& call : calls(lib)) {
        if (call.op == "write" && call.port == port)
            bytes += call.bytes;
    }
    return bytes;
}

std::vector<uint32_t> SimDir::writeSizes(int port, const std::string& lib) const
{
    std::vector<uint32_t> sizes;
    for (const SimCall& call : calls(lib)) {
        if (call.op == "write" && call.port == port)
            sizes.push_back(call.requested);
    }
    return sizes;
}

std::string SimDir::imagePath(int port, const std::string& lib) const
{
    // The image sits beside the record, for example clsersim.record.port0.image for port 0 with
    // the usual library.
    return recordPath(lib) + ".port" + std::to_string(port) + ".image";
}

std::string SimDir::image(int port, const std::string& lib) const
{
    return readFile(imagePath(port, lib));
}

bool SimDir::hasImage(int port, const std::string& lib) const
{
    return fs::exists(imagePath(port, lib));
}

} // namespace quelt_test
