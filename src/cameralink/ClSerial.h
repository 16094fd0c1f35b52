// Camera Link serial transport: the vendor libraries, their ports and the bytes on them.
#pragma once

#include "ClSerialApi.h"
#include "Platform.h"
#include "Stringcls.h"
#include "Vectortemplate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Failure codes thrown as plain integers.
constexpr int CL_FAIL_LOAD = -2;  // a library cannot be loaded
constexpr int CL_FAIL_PORT = -3;  // port not open, or init/flush/baud refused
constexpr int CL_FAIL_WRITE = -4; // a byte not accepted in two attempts
constexpr int CL_FAIL_BOUND = -5; // a bounded read reached its deadline or was stopped

// How long the reads of a bounded exchange may go on: until a moment, and only while
// stopped (when given) says no.
struct ReadBound {
    std::chrono::steady_clock::time_point deadline;
    std::function<bool()> stopped;

    bool over() const { return std::chrono::steady_clock::now() >= deadline || (stopped && stopped()); }
};

// One loaded vendor library and at most one open port of it.
class ClSerial {
public:
    // Throws CL_FAIL_LOAD when the library cannot be loaded or lacks an entry point.
    // Logs the library's ports: each port's own object of a library logs them all again.
    explicit ClSerial(const String::String& libraryPath);
    virtual ~ClSerial();
    ClSerial(const ClSerial&) = delete;
    ClSerial& operator=(const ClSerial&) = delete;

    // The library's port count, at most maxPortsPerLibrary.
    int32_t getNumPorts();
    String::String getPortName(int32_t index);
    String::String getPortIdentifier(int32_t index);
    String::String getManufacturerInfo();

    void open(int32_t index);
    void close();
    void setBaudRate(uint32_t rateCode);
    void flush();
    // Writes every byte in chunks of at most 64. Returns false when it gave up
    // after calls in a row that accepted nothing (see writeBufferGiveUpCalls).
    bool writeBuffer(const uint8_t* data, int32_t size);
    void writeChar(uint8_t byte);
    void writeLineCrLf(const String::String& text);
    void writeLineLf(const String::String& text);
    // One byte; a line feed when nothing arrived within the time-out.
    uint8_t readChar();
    // The printable bytes of one line; ends at a line feed, one second of silence,
    // or after maxLineBytes received bytes. With a bound, it throws CL_FAIL_BOUND once
    // the bound is over, seen within boundSliceMs.
    String::String readLine(const ReadBound* bound = nullptr);
    uint32_t getNumBytesAvail();
    // What waits on the port now, but never more than maxBytes and only until a read
    // finds nothing: the library's count alone is never trusted.
    std::string readAvailable(uint32_t maxBytes = maxDrainBytes);

    bool isOpen() const { return serialRef != nullptr; }

    platform::LibraryHandle module = nullptr;
    void* serialRef = nullptr;
#define CLSERIAL_DECLARE_POINTER(name, parameters) clapi::name##Function name = nullptr;
    CLSERIAL_ENTRY_POINTS(CLSERIAL_DECLARE_POINTER)
#undef CLSERIAL_DECLARE_POINTER
    bool echo = false;
    // Set when several ports are traced side by side: the echo then goes out in whole
    // lines, each beginning with this name, instead of byte by byte.
    std::string echoName;

    static constexpr int32_t writeChunkSize = 64;
    static constexpr uint32_t ioTimeoutMs = 1000;
    static constexpr int writeBufferGiveUpCalls = 10;
    static constexpr int32_t maxLineBytes = 65536;
    // The longest wait of a bounded read before it looks at its bound again.
    static constexpr uint32_t boundSliceMs = 100;
    // A grabber has a handful of ports; a library claiming more is cut down to this.
    static constexpr uint32_t maxPortsPerLibrary = 256;
    // More than a line at any Camera Link rate delivers in a drain's pause.
    static constexpr uint32_t maxDrainBytes = 65536;
    // Bytes said to be waiting are there already; no need to wait long for one.
    static constexpr uint32_t drainReadTimeoutMs = 100;
    // A named echo line that has no line end by then is ended there.
    static constexpr size_t maxEchoLineBytes = 256;

private:
    bool readByte(uint8_t& byte, uint32_t timeoutMs);
    void echoByte(uint16_t attribute, uint8_t byte);
    void echoText(uint16_t attribute, const std::string& text);
    void flushEcho();
    std::string echoLine;
    uint16_t echoLineAttribute = 0;
    void writeLine(const String::String& text, bool carriageReturn);
};

// One serial port: a display name, a lock and the byte operations of its own ClSerial.
class ClSerialPort {
public:
    ClSerialPort(ClSerial* serial, int32_t index);
    ~ClSerialPort();
    ClSerialPort(const ClSerialPort&) = delete;
    ClSerialPort& operator=(const ClSerialPort&) = delete;

    String::String getName() const { return name; }
    ClSerial* getSerial() { return serial; }

    void open() { serial->open(index); }
    void close() { serial->close(); }
    void setBaudRate(uint32_t rateCode) { serial->setBaudRate(rateCode); }
    void flush() { serial->flush(); }
    bool writeBuffer(const uint8_t* data, int32_t size) { return serial->writeBuffer(data, size); }
    void writeLineCrLf(const String::String& text) { serial->writeLineCrLf(text); }
    void writeLineLf(const String::String& text) { serial->writeLineLf(text); }
    uint8_t readChar() { return serial->readChar(); }
    String::String readLine(const ReadBound* bound = nullptr) { return serial->readLine(bound); }
    uint32_t getNumBytesAvail() { return serial->getNumBytesAvail(); }
    std::string readAvailable(uint32_t maxBytes = ClSerial::maxDrainBytes) { return serial->readAvailable(maxBytes); }
    void lock() { criticalSection.lock(); }
    void unlock() { criticalSection.unlock(); }

    const int32_t index;

private:
    ClSerial* serial;
    String::String name;
    platform::ReentrantLock criticalSection;
};

// Holds a port's lock for one scope and lets it go on every way out.
class ClSerialPortLock {
public:
    explicit ClSerialPortLock(ClSerialPort& port) : port(port) { port.lock(); }
    ~ClSerialPortLock() { port.unlock(); }
    ClSerialPortLock(const ClSerialPortLock&) = delete;
    ClSerialPortLock& operator=(const ClSerialPortLock&) = delete;

private:
    ClSerialPort& port;
};

using ClSerialPortVector = VectorTemplate<ClSerialPort>;

// Every port of every Camera Link serial library in the Camera Link directory.
class ClSerialContainer {
public:
    // Takes the directory where the system keeps it (the platform's CLSERIALPATH).
    ClSerialContainer();
    // Uses the caller's directory instead; an empty one falls back to the system's.
    explicit ClSerialContainer(const String::String& directory);
    ClSerialContainer(const ClSerialContainer&) = delete;
    ClSerialContainer& operator=(const ClSerialContainer&) = delete;

    // The system's Camera Link directory; empty when it names none.
    static String::String systemDirectory();
    bool loadLibraries(const String::String& directory);
    // Whether a directory entry is named like a vendor's serial library.
    static bool isSerialLibraryName(const String::String& name);

    ClSerialPortVector ports;
};
