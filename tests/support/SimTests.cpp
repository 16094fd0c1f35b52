// The simulator's own protocol, checked through the run-time loader exactly as the
// program reaches it: block framing, reply lines, the record, and per-directory loading.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform.h"
#include "SimDir.h"

namespace {

using quelt_test::SimCall;
using quelt_test::SimDir;

// The result of a timed-out read or write; it appears in the record lines checked below.
constexpr int32_t kTimeout = -10004;

// The ten entry points, resolved by name from a loaded library.
struct ClSer {
    // Stays null when loadLibrary fails. The constructor then resolves nothing, and every pointer
    // stays null.
    void* handle = nullptr;
    int32_t (*init)(uint32_t, void**) = nullptr;
    int32_t (*close)(void*) = nullptr;
    int32_t (*write)(void*, int8_t*, uint32_t*, uint32_t) = nullptr;
    int32_t (*read)(void*, int8_t*, uint32_t*, uint32_t) = nullptr;
    int32_t (*numPorts)(uint32_t*) = nullptr;
    int32_t (*identifier)(uint32_t, int8_t*, uint32_t*) = nullptr;
    int32_t (*flush)(void*) = nullptr;
    int32_t (*avail)(void*, uint32_t*) = nullptr;
    int32_t (*baud)(void*, uint32_t) = nullptr;
    int32_t (*manufacturer)(int8_t*, uint32_t*, uint32_t*) = nullptr;
    int32_t (*restart)() = nullptr; // the simulator's own; not counted as missing
    // Counts the ten standard entry points that findSymbol could not resolve.
    int missing = 0;

    explicit ClSer(const std::string& path) : handle(platform::loadLibrary(path))
    {
        if (!handle)
            return;
        resolve(init, "clSerialInit");
        resolve(close, "clSerialClose");
        resolve(write, "clSerialWrite");
        resolve(read, "clSerialRead");
        resolve(numPorts, "clGetNumSerialPorts");
        resolve(identifier, "clGetSerialPortIdentifier");
        resolve(flush, "clFlushPort");
        resolve(avail, "clGetNumBytesAvail");
        resolve(baud, "clSetBaudRate");
        resolve(manufacturer, "clGetManufacturerInfo");
        // clSimRestart is looked up without resolve, so a library lacking it leaves missing
        // unchanged.
        restart = reinterpret_cast<int32_t (*)()>(platform::findSymbol(handle, "clSimRestart"));
    }
    ~ClSer() { platform::freeLibrary(handle); }
    // Copying is deleted, so each handle is freed by one destructor only.
    ClSer(const ClSer&) = delete;
    ClSer& operator=(const ClSer&) = delete;

    template <typename F>
    void resolve(F& fn, const char* name)
    {
        // A missing symbol stores null in fn, so callers check the pointer or missing before
        // calling it.
        void* sym = platform::findSymbol(handle, name);
        if (!sym)
            ++missing;
        fn = reinterpret_cast<F>(sym);
    }

    std::string manufacturerText(uint32_t* size) const
    {
        // size goes in as the buffer length and comes back as the size the library reports. A size
        // of zero yields an empty string without reading the buffer, as with manufacturer_size0=1
        // below.
        std::array<int8_t, 1024> buf{};
        *size = buf.size();
        uint32_t version = 0;
        manufacturer(buf.data(), size, &version);
        return *size ? std::string(reinterpret_cast<char*>(buf.data())) : std::string();
    }
    std::string identifierText(uint32_t index) const
    {
        std::array<int8_t, 1024> buf{};
        // The buffer is zero-filled, so the text ends at a zero even when the library writes none.
        uint32_t size = buf.size();
        identifier(index, buf.data(), &size);
        return std::string(reinterpret_cast<char*>(buf.data()));
    }
};

// One open port with the line helpers a host would use.
struct OpenPort {
    const ClSer& lib;
    void* ref = nullptr;

    // Failures here are EXPECTs, not ASSERTs, so the test carries on and the destructor still
    // closes ref.
    OpenPort(const ClSer& l, uint32_t index) : lib(l)
    {
        EXPECT_EQ(lib.init(index, &ref), 0);
        EXPECT_NE(ref, nullptr);
    }
    ~OpenPort() { lib.close(ref); }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

    void send(const std::string& bytes)
    {
        // Writes at most 64 bytes per call and advances by the count the library accepted, so the
        // rest of a partial write is sent next. A write that takes zero bytes stops the send at
        // the ASSERT.
        for (size_t pos = 0; pos < bytes.size();) {
            std::string chunk = bytes.substr(pos, 64);
            uint32_t size = static_cast<uint32_t>(chunk.size());
            ASSERT_EQ(lib.write(ref, reinterpret_cast<int8_t*>(chunk.data()), &size, 1000), 0);
            ASSERT_GT(size, 0u);
            pos += size;
        }
    }
    // The bytes up to LF (without CR LF), or what came before a read timed out.
    std::string line()
    {
        std::string text;
        for (;;) {
            int8_t byte = 0;
            uint32_t size = 1;
            // Reads one byte per call with a 1000 ms time-out. A read that delivers no byte ends
            // the line, so a missing reply gives an empty string.
            lib.read(ref, &byte, &size, 1000);
            if (size != 1 || byte == '\n')
                break;
            text += static_cast<char>(byte);
        }
        // Only a CR right before the LF is dropped; a CR anywhere else stays.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }
    std::string command(const std::string& text)
    {
        // Commands end with CR LF, the line end the simulator waits for.
        send(text + "\r\n");
        return line();
    }
};

// The host side of the block format, written from the protocol's description.
uint32_t crcRegister(const std::string& data)
{
    // A bit-by-bit, low-bit-first update from an all-ones start with no final inversion, so the
    // value returned is the raw register.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

std::vector<std::string> frames(const std::string& image)
{
    std::vector<std::string> result;
    std::string payload;
    std::string data;
    // Each image byte goes to data unchanged. It goes to payload either as itself or, when it is
    // in the escaped set, as 0xfe followed by its position in the set plus one.
    for (size_t i = 0; i < image.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(image[i]);
        const std::string escaped = "\x0a\x0d\xfe\x65\x78";
        const size_t code = escaped.find(static_cast<char>(b));
        if (code == std::string::npos)
            payload += static_cast<char>(b);
        else
            payload += std::string{'\xfe', static_cast<char>(code + 1)};
        data += static_cast<char>(b);
        // A frame closes once its payload reaches 1014 bytes, checked after each byte, or at the
        // image's end. With 3000 plain bytes the frames end at 1014, 2028 and 3000 (0x3F6, 0x7EC,
        // 0xBB8). With only e bytes, each image byte takes two payload bytes, so a frame holds 507
        // image bytes.
        if (payload.size() >= 1014 || i + 1 == image.size()) {
            char crc[16];
            // %8x pads to eight characters with blanks, not zeros, which is why the one-byte case
            // below has a leading blank. The CRC covers the unescaped data.
            std::snprintf(crc, sizeof crc, "%8x", crcRegister(data));
            result.push_back(payload + crc + "\n");
            payload.clear();
            data.clear();
        }
    }
    return result;
}

// Reads the hexadecimal index starting at the 14th character of a reply; returns 0 when the line
// is too short.
uint32_t hexAt13(const std::string& line)
{
    return line.size() > 13 ? static_cast<uint32_t>(std::stoul(line.substr(13), nullptr, 16)) : 0;
}

// Prepends timeout_scale=0.01 to the case's own settings.
std::string fast(const std::string& rest = "")
{
    return "timeout_scale=0.01\n" + rest;
}

TEST(SimFraming, UploadReassemblesImagesByteExact)
{
    std::string everyValue;
    // Within the first 256 bytes, i*7 takes every value modulo 256 because 7 is odd, so every byte
    // value occurs, the escaped ones included.
    for (int i = 0; i < 3000; ++i)
        everyValue += static_cast<char>((i * 7 + i / 256) & 0xFF);
    struct Case {
        const char* name;
        std::string image;
        std::string firstFrame; // known frame, when the case has one
        std::vector<uint32_t> indexes;
    };
    const std::vector<Case> cases = {
        {"abc", "abc", "abccadbbe3d\n", {3}},
        {"one byte with leading blank in its CRC", "\x30", "\x30 b2420de\n", {1}},
        {"3000 plain bytes", std::string(3000, 'a'), "", {0x3F6, 0x7EC, 0xBB8}},
        {"only escaped e", std::string(1200, 'e'), "", {507, 1014, 1200}},
        {"every byte value", everyValue, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir dir;
        // hp2e2_reply=Ok replaces the acceptance reply for upload mode, which the next check
        // expects.
        dir.install(quelt_test::kSimLibrary, fast("hp2e2_reply=Ok\nflash_seconds=2\n"));
        ClSer lib(dir.file(quelt_test::kSimLibrary));
        ASSERT_NE(lib.handle, nullptr);
        OpenPort port(lib, 0);
        EXPECT_EQ(port.command("hp2e2"), "Ok");
        const std::vector<std::string> blocks = frames(c.image);
        if (!c.firstFrame.empty()) {
            EXPECT_EQ(blocks.front(), c.firstFrame);
        }
        if (!c.indexes.empty()) {
            EXPECT_EQ(blocks.size(), c.indexes.size());
        }
        std::vector<uint32_t> indexes;
        // Each frame is answered by a FlashInd line carrying the count of image bytes received so
        // far, then by ok.
        for (const std::string& frame : blocks) {
            port.send(frame);
            const std::string reply = port.line();
            EXPECT_EQ(reply.compare(0, 8, "FlashInd"), 0) << reply;
            indexes.push_back(hexAt13(reply));
            EXPECT_EQ(port.line(), "ok");
        }
        if (!c.indexes.empty()) {
            EXPECT_EQ(indexes, c.indexes);
        }
        // The last index equals the image size in every case, including the one with no index
        // list.
        EXPECT_EQ(indexes.back(), c.image.size());
        // ee gets an ok at once and a second one when the flash is written, after which the image
        // is saved.
        EXPECT_EQ(port.command("ee"), "ok");
        EXPECT_EQ(port.line(), "ok"); // the flash is written
        EXPECT_TRUE(dir.hasImage(0));
        EXPECT_EQ(dir.image(0), c.image);
        // The record holds exactly the command lines and the frames, with no bytes in between.
        EXPECT_EQ(
            dir.written(0), "hp2e2\r\n" + [&] {
                std::string all;
                for (const std::string& f : blocks)
                    all += f;
                return all;
            }() + "ee\r\n");
    }
}

TEST(SimFraming, DamagedOrRefusedBlocksGetNoMatchingIndex)
{
    // Every damaged case is built from the good abc frame, so only the named flaw differs.
    const std::string good = frames("abc").front(); // "abccadbbe3d\n"
    struct Case {
        const char* name;
        std::string ini;
        std::string frame;
        bool flashIndexLine;
        uint32_t index;
        std::vector<std::string> nextLines;
    };
    // An empty next line is a read that timed out because no further reply came. The wrong index
    // and the refusal are forced by settings at block 1.
    const std::vector<Case> cases = {
        {"good block", "", good, true, 3, {"ok"}},
        {"wrong CRC text", "", "abccadbbe3e\n", false, 0, {""}},
        {"raw e in payload", "", "abce" + good.substr(3), false, 0, {""}},
        {"unknown escape code", "", std::string("ab\xfe\x09", 4) + good.substr(3), false, 0, {""}},
        {"too short for a frame", "", "1234567\n", false, 0, {""}},
        {"wrong index on demand", "block_wrong_index_at=1\n", good, true, 4, {"ok"}},
        {"refusal on demand", "block_bad_reply_at=1\nblock_bad_reply=flashind idx 3\n", good, false, 0, {"ok"}},
        {"one line only", "block_one_line_at=all\n", good, true, 3, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir dir;
        dir.install(quelt_test::kSimLibrary, fast(c.ini));
        ClSer lib(dir.file(quelt_test::kSimLibrary));
        OpenPort port(lib, 0);
        ASSERT_EQ(port.command("hp2e2"), "ok");
        port.send(c.frame);
        const std::string reply = port.line();
        // Only the first eight characters decide whether a reply counts as a FlashInd line. The
        // refusal case spells it in lower case, so it counts as none.
        EXPECT_EQ(reply.compare(0, 8, "FlashInd") == 0, c.flashIndexLine) << reply;
        if (c.flashIndexLine) {
            EXPECT_EQ(hexAt13(reply), c.index);
        }
        for (const std::string& next : c.nextLines)
            EXPECT_EQ(port.line(), next);
        // Still in upload mode: "x" leaves it, then ordinary commands work again.
        EXPECT_EQ(port.command("x"), "ok");
        // LQ2048-CL is the model reported when no model is configured.
        EXPECT_EQ(port.command("rvA490"), "LQ2048-CL");
    }
}

TEST(SimCommands, RepliesFollowTheConfiguration)
{
    SimDir dir;
    // error.B070=first fails only the first read of B070. error.A500=always fails reads and writes
    // alike, as the exchanges below show.
    dir.install(quelt_test::kSimLibrary, fast("[port0]\n"
                                              "model=ZT64000-CL\n"
                                              "reg.B030=1E\n"
                                              "error.B070=first\n"
                                              "reg.B070=3C\n"
                                              "error.A500=always\n"
                                              "error_reply=Error: denied\n"
                                              "reply.rVB08C=\\x80\\x01 12\\xff\\r\\n\n"
                                              "reply.rvA470=\n"
                                              "s_reply=secondary ok\n"
                                              "hp2e2_reply=Error: locked\n"
                                              "unknown_reply=Error: what\n"));
    ClSer lib(dir.file(quelt_test::kSimLibrary));
    OpenPort port(lib, 0);
    struct Exchange {
        std::string sent; // bytes sent as they are
        std::string reply;
    };
    // Each entry is sent as exact bytes: S ends with LF alone and still gets its reply, while vc8f
    // is split so that no reply comes until its CR LF arrives.
    const std::vector<Exchange> exchanges = {
        {"rvA490\r\n", "ZT64000-CL"},
        {"rVB030\r\n", "1E"},
        {"VB030,2A\r\n", "OK"},
        {"rVB030\r\n", "2A"},
        {"rVB070\r\n", "Error: denied"},
        {"rVB070\r\n", "3C"},
        {"rvA500\r\n", "Error: denied"},
        {"rvA500\r\n", "Error: denied"},
        {"VA500,1\r\n", "Error: denied"},
        {"rVB08C\r\n", std::string("\x80\x01 12\xff", 6)},
        {"rvA470\r\n", ""},
        {"rvA4B0\r\n", "1.0.0"},
        {"S\n", "secondary ok"},
        {"hp2e2\r\n", "Error: locked"},
        {"ee\r\n", "Error: what"}, // refused update mode: "ee" is no command here
        {"rvZZ\r\n", "Error: what"},
        {"vc8f", ""},            // no line end yet, so no answer
        {"\r\n", "Error: what"}, // "vc8f" is complete now
        {"\r\n", ""},            // an empty line gets no answer
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.sent);
        port.send(e.sent);
        // line() strips the CR LF that the reply.rVB08C value ends with, leaving its six raw
        // bytes.
        EXPECT_EQ(port.line(), e.reply);
    }
}

TEST(SimCommands, RestartNoiseAndFlashFailure)
{
    SimDir dir;
    // flash_result replaces the second reply to ee, and restart_noise is sent twice after vc8f3.
    dir.install(quelt_test::kSimLibrary, fast("flash_result=Error: flash\nflash_seconds=1\nrestart_noise=\\x81\\x00z\n"
                                              "restart_noise_repeat=2\nrestart_noise_ms=10\n"));
    ClSer lib(dir.file(quelt_test::kSimLibrary));
    OpenPort port(lib, 0);
    ASSERT_EQ(port.command("hp2e2"), "ok");
    EXPECT_EQ(port.command("ee"), "ok");
    EXPECT_EQ(port.line(), "Error: flash");
    port.send("vc8f3\r\n");
    std::string noise;
    // Reads six single bytes instead of calling line(): the noise has no LF and holds a zero byte,
    // so the bytes are counted exactly.
    for (int i = 0; i < 6; ++i) {
        int8_t byte = 0;
        uint32_t size = 1;
        lib.read(port.ref, &byte, &size, 1000);
        if (size == 1)
            noise += static_cast<char>(byte);
    }
    EXPECT_EQ(noise, std::string("\x81\x00z\x81\x00z", 6));
    // The camera answers normally again after the noise.
    EXPECT_EQ(port.command("rvA490"), "LQ2048-CL");
}

TEST(SimRecord, RecordsEveryCallAndTheBytesTaken)
{
    SimDir dir;
    // Port 1 takes at most 3 bytes per write. It refuses the second write, times out on the fourth
    // after taking one byte, and fails the second flush and the second baud. record_reads=1
    // records reads too.
    dir.install(quelt_test::kSimLibrary,
                "timeout_scale=0.001\nports=2\nrecord_reads=1\n[port1]\nwrite_max=3\nwrite_refuse_at=2\n"
                "write_timeout_at=4\nwrite_timeout_accept=1\nflush_fail_at=2\nbaud_fail_at=2\n"
                "camera=silent\n");
    {
        ClSer lib(dir.file(quelt_test::kSimLibrary));
        void* ref = nullptr;
        ASSERT_EQ(lib.init(1, &ref), 0);
        int8_t byte = 0;
        uint32_t one = 1;
        // camera=silent sends no bytes, so the read waits out its 20 ms and times out.
        EXPECT_EQ(lib.read(ref, &byte, &one, 20), kTimeout);
        EXPECT_EQ(lib.flush(ref), 0);
        EXPECT_EQ(lib.baud(ref, 16), 0);
        EXPECT_NE(lib.baud(ref, 16), 0);
        const std::vector<std::pair<std::string, uint32_t>> writes = {
            {"abcdef", 3}, {"xyz", 0}, {"def", 3}, {"ghij", 1}};
        for (const auto& [bytes, taken] : writes) {
            std::string copy = bytes;
            uint32_t size = static_cast<uint32_t>(copy.size());
            // The time-out passed is 1000 plus the expected count, so each record line shows which
            // write it was.
            lib.write(ref, reinterpret_cast<int8_t*>(copy.data()), &size, 1000 + taken);
            EXPECT_EQ(size, taken) << bytes;
        }
        EXPECT_NE(lib.flush(ref), 0);
        EXPECT_EQ(lib.close(ref), 0);
        void* none = nullptr;
        // ports=2 puts index 2 out of range; the refused init is recorded as well.
        EXPECT_NE(lib.init(2, &none), 0);
    }
    // The record is read only after the block has unloaded the library.
    const std::string record = SimDir::readFile(dir.recordPath());
    EXPECT_EQ(record, "init 1 0\n"
                      "read 1 1 0 -10004 20\n"
                      "flush 1 0\n"
                      "baud 1 16 0\n"
                      "baud 1 16 -10008\n"
                      "write 1 6 3 0 616263 1003\n"
                      "write 1 3 0 -10004 - 1000\n"
                      "write 1 3 3 0 646566 1003\n"
                      "write 1 4 1 -10004 67 1001\n"
                      "flush 1 -10010\n"
                      "close 1 0\n"
                      "init 2 -10005\n");
    // Index 8 is the fourth write: it timed out, yet the one byte it took is recorded.
    const std::vector<SimCall> calls = dir.calls();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(calls[1].op, "read");
    EXPECT_EQ(calls[1].timeout, 20u);
    EXPECT_EQ(calls[8].result, kTimeout);
    EXPECT_EQ(calls[8].bytes, "g");
    EXPECT_EQ(calls[8].timeout, 1001u);
    // written joins only the bytes taken: abc, nothing, def, then g.
    EXPECT_EQ(dir.written(1), "abcdefg");
    // writeSizes lists the requested counts, not the counts taken.
    EXPECT_EQ(dir.writeSizes(1), (std::vector<uint32_t>{6, 3, 3, 4}));
    EXPECT_EQ(dir.ops(1), (std::vector<std::string>{"init", "read", "flush", "baud", "baud", "write", "write", "write",
                                                    "write", "flush", "close"}));
}

TEST(SimLoading, EachLibraryFileReadsItsOwnSettings)
{
    SimDir first;
    // Installed as a link to the built simulator. The block below unloads it before the same file
    // is loaded again as clserE.
    first.install(quelt_test::kSimLibrary, "manufacturer=First\n[port0]\nidentifier=CL1#A\n");
    {
        ClSer lib(first.file(quelt_test::kSimLibrary));
        ASSERT_EQ(lib.missing, 0);
        uint32_t size = 0;
        EXPECT_EQ(lib.manufacturerText(&size), "First");
        EXPECT_EQ(lib.identifierText(0), "CL1#A");
    }
    // Unloaded and loaded again from elsewhere: the new settings, not the old state.
    SimDir second;
    // Copies give clserA and clserB their own loaded instances, and so their own settings.
    second.install(quelt_test::libraryFile("clserA"), "ports=0\nmanufacturer_size0=1\n", SimDir::Install::Copy);
    second.install(quelt_test::libraryFile("clserB"), "ports=3\n[port2]\nidentifier=Two\n", SimDir::Install::Copy);
    second.installNoFlush(quelt_test::libraryFile("clserC"));
    second.addBroken(quelt_test::libraryFile("clserD"));
    // clserE links to the file first used. Since that instance was freed, loading it reads this
    // directory's ini.
    second.install(quelt_test::libraryFile("clserE"), "manufacturer=Second\n"); // the same file as `first` used
    ClSer a(second.file(quelt_test::libraryFile("clserA")));
    ClSer b(second.file(quelt_test::libraryFile("clserB")));
    ClSer c(second.file(quelt_test::libraryFile("clserC")));
    ClSer d(second.file(quelt_test::libraryFile("clserD")));
    ClSer e(second.file(quelt_test::libraryFile("clserE")));
    uint32_t ports = 99;
    uint32_t size = 0;
    a.numPorts(&ports);
    EXPECT_EQ(ports, 0u);
    // manufacturer_size0=1 makes the call report a size of zero, so manufacturerText returns
    // empty.
    EXPECT_EQ(a.manufacturerText(&size), "");
    EXPECT_EQ(size, 0u);
    b.numPorts(&ports);
    EXPECT_EQ(ports, 3u);
    EXPECT_EQ(b.identifierText(2), "Two");
    // With no manufacturer set, the default text is returned.
    EXPECT_EQ(b.manufacturerText(&size), "LorvexSim");
    EXPECT_NE(c.handle, nullptr);
    // Of the ten entry points, the no-flush build lacks only clFlushPort.
    EXPECT_EQ(c.missing, 1);
    EXPECT_EQ(c.flush, nullptr);
    // The broken file fails to load, so no entry point is resolved.
    EXPECT_EQ(d.handle, nullptr);
    EXPECT_EQ(e.manufacturerText(&size), "Second");
}

// A library kept loaded over many runs starts each anew: the settings read again,
// the record elsewhere, nothing left of the cameras' state; never under an open port.
TEST(SimLoading, ARestartReadsTheSettingsAgainAndKeepsNothingButRefusesWhileAPortIsOpen)
{
    SimDir home;
    // A copy, so this loaded instance is not shared with any linked library.
    home.install(quelt_test::kSimLibrary, "manufacturer=First\n[port0]\nidentifier=CL1#A\n", SimDir::Install::Copy);
    ClSer lib(home.file(quelt_test::kSimLibrary));
    ASSERT_NE(lib.restart, nullptr);
    {
        OpenPort port(lib, 0);
        port.send("hp2e2\r\n");
        // This rewrite, made while a port is open, still records into home. The restart then
        // refuses and keeps the old settings.
        home.configure("manufacturer=Second\nports=2\n[port1]\nidentifier=CL1#B\n", home);
        EXPECT_EQ(lib.restart(), -10003);
        uint32_t size = 0;
        EXPECT_EQ(lib.manufacturerText(&size), "First");
    }
    SimDir next;
    // With the port closed, the restart succeeds. The ini rewritten next, which names next's
    // record, is what the following calls see.
    EXPECT_EQ(lib.restart(), 0);
    home.configure("manufacturer=Second\nports=2\n[port1]\nidentifier=CL1#B\n", next);
    uint32_t size = 0;
    EXPECT_EQ(lib.manufacturerText(&size), "Second");
    uint32_t ports = 0;
    lib.numPorts(&ports);
    EXPECT_EQ(ports, 2u);
    EXPECT_EQ(lib.identifierText(1), "CL1#B");
    {
        OpenPort port(lib, 0);
        port.send("x\r\n");
    }
    // The first run's bytes stay in its record; the second's start a record of their own.
    EXPECT_EQ(home.written(0), "hp2e2\r\n");
    EXPECT_EQ(next.written(0), "x\r\n");
    // next's record begins with the port's init, so nothing from the first run carried over.
    EXPECT_EQ(next.ops(0).front(), "init");
}

} // namespace
