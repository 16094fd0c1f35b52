// The Camera Link serial entry points as this simulator exports them.
// Declared here on purpose: the simulator shares no header with the program
// that loads it, exactly like a frame-grabber vendor's library.
#pragma once

#include <cstdint>

// A Windows build exports through its .def file and defines this empty.
#ifndef CLSERSIM_EXPORT
#define CLSERSIM_EXPORT __attribute__((visibility("default")))
#endif

namespace clsersim {

// Result codes, in the range the Camera Link serial API uses.
enum : int32_t {
    kOk = 0,
    kErrBufferTooSmall = -10001,
    kErrPortInUse = -10003,
    kErrTimeout = -10004,
    kErrInvalidIndex = -10005,
    kErrInvalidReference = -10006,
    kErrBaudRateNotSupported = -10008,
    kErrFlushFailed = -10010,
};

} // namespace clsersim

extern "C" {
CLSERSIM_EXPORT int32_t clSerialInit(uint32_t serialIndex, void** serialRefPtr);
CLSERSIM_EXPORT int32_t clSerialClose(void* serialRef);
CLSERSIM_EXPORT int32_t clSerialWrite(void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t serialTimeout);
CLSERSIM_EXPORT int32_t clSerialRead(void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t serialTimeout);
CLSERSIM_EXPORT int32_t clGetNumSerialPorts(uint32_t* numSerialPorts);
CLSERSIM_EXPORT int32_t clGetSerialPortIdentifier(uint32_t serialIndex, int8_t* portID, uint32_t* bufferSize);
#ifndef CLSERSIM_WITHOUT_FLUSH
CLSERSIM_EXPORT int32_t clFlushPort(void* serialRef);
#endif
CLSERSIM_EXPORT int32_t clGetNumBytesAvail(void* serialRef, uint32_t* numBytes);
CLSERSIM_EXPORT int32_t clSetBaudRate(void* serialRef, uint32_t baudRate);
CLSERSIM_EXPORT int32_t clGetManufacturerInfo(int8_t* manufacturerName, uint32_t* bufferSize, uint32_t* version);

// The simulator's own, no Camera Link call: forgets every port and camera so that the
// next call reads the settings file anew, as a fresh load would. Refused with
// kErrPortInUse while a port is open. For a host that keeps the library loaded
// across many runs; call it only while no other call is under way.
CLSERSIM_EXPORT int32_t clSimRestart();
}
