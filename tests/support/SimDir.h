// SimDir: a throw-away Camera Link directory holding the camera simulator.
//
//   quelt_test::SimDir dir;                                 // fresh temp dir, removed by ~SimDir
//   dir.install(kSimLibrary, "[port0]\nmodel=ZT64000-CL\n");  // a link + clsersim.ini
//   ... point the program at dir.path() and run it ...
//   dir.written(0)      -> every byte the host wrote to port 0, in order
//   dir.writeSizes(0)   -> the count passed to each clSerialWrite call on port 0
//   dir.ops(0)          -> {"init", "flush", "baud", ..., "close"} for port 0
//   dir.image(0)        -> the firmware image the camera reassembled (saved at "ee")
//
// API
//   enum class Install { Link, Copy };
//   std::string path() const;                         the directory
//   std::string file(const std::string& name) const;  path() + "/" + name
//   std::string install(lib, ini = "", Install = Link);  returns the library path
//   std::string installNoFlush(lib, ini = "");         the build lacking clFlushPort (a copy)
//   std::string addBroken(lib);                        a file that is not a library
//   void writeFile(name, bytes) const;
//   void configure(ini, records, lib = kSimLibrary);   the ini anew, recording into records
//   std::string recordPath(lib = kSimLibrary) const;
//   std::vector<SimCall> calls(lib = kSimLibrary) const;            every recorded call
//   std::vector<std::string> ops(port, lib = kSimLibrary) const;    op names for one port
//   std::string written(port, lib = kSimLibrary) const;
//   std::vector<uint32_t> writeSizes(port, lib = kSimLibrary) const;
//   std::string image(port, lib = kSimLibrary) const;               "" when none saved
//   bool hasImage(port, lib = kSimLibrary) const;
//   static std::string readFile(path);                                "" when missing
//
// install() writes `ini` into <lib without .so>.ini after a [library] section
// that sets `record` to recordPath(lib), so every call is recorded; the test's
// own text may override any key. Symlinks to the one built simulator share a
// single loaded instance within a process (the loader sees one file), so a
// test that needs two independent libraries installs them with Install::Copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelt_test {

// A Camera Link library's file name here: libraryFile("clserB") is clserB.so, or clserB.dll on Windows.
std::string libraryFile(const std::string& stem);
// The simulator's usual name in a Camera Link directory.
extern const std::string kSimLibrary;

struct SimCall {
    std::string op;         // "init", "close", "flush", "baud", "write" or "read" (with record_reads=1)
    int port = -1;          // index given to clSerialInit; -1 for an unknown reference
    int32_t result = 0;     // what the call returned
    uint32_t code = 0;      // baud: the rate code passed
    uint32_t requested = 0; // write, read: the count passed in
    uint32_t accepted = 0;  // write: the count taken; read: the count delivered
    uint32_t timeout = 0;   // write, read: the time-out passed in, in milliseconds
    std::string bytes;      // write: the bytes taken
};

class SimDir {
public:
    enum class Install { Link, Copy };

    SimDir();
    ~SimDir();
    SimDir(const SimDir&) = delete;
    SimDir& operator=(const SimDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    std::string install(const std::string& lib, const std::string& ini = "", Install how = Install::Link) const;
    std::string installNoFlush(const std::string& lib, const std::string& ini = "") const;
    std::string addBroken(const std::string& lib) const;
    void writeFile(const std::string& name, const std::string& bytes) const;
    // Writes the ini of the library installed here anew, with its record in `records`:
    // a loaded library reads it after clSimRestart.
    void configure(const std::string& ini, const SimDir& records, const std::string& lib = kSimLibrary) const;

    std::string recordPath(const std::string& lib = kSimLibrary) const;
    std::vector<SimCall> calls(const std::string& lib = kSimLibrary) const;
    std::vector<std::string> ops(int port, const std::string& lib = kSimLibrary) const;
    std::string written(int port, const std::string& lib = kSimLibrary) const;
    std::vector<uint32_t> writeSizes(int port, const std::string& lib = kSimLibrary) const;
    std::string image(int port, const std::string& lib = kSimLibrary) const;
    bool hasImage(int port, const std::string& lib = kSimLibrary) const;

    static std::string readFile(const std::string& path);

private:
    std::string stem(const std::string& lib) const;
    std::string imagePath(int port, const std::string& lib) const;
    void writeIni(const std::string& lib, const std::string& ini, const std::string& record) const;

    std::string path_;
};

} // namespace quelt_test
