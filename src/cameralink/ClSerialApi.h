// The ten entry points every Camera Link serial library exports, listed once.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define CLSERIAL_CALL __cdecl
#else
#define CLSERIAL_CALL
#endif

// The library's time-out result.
constexpr int32_t CL_ERR_TIMEOUT = -10004;
// The rate code for 115200 baud.
constexpr uint32_t CL_BAUDRATE_115200 = 16;

// X(name, parameter list) for each entry point, in the order the program keeps them.
#define CLSERIAL_ENTRY_POINTS(X)                                                                 \
    X(clSerialInit, (uint32_t serialIndex, void** serialRefPtr))                                 \
    X(clSerialClose, (void* serialRef))                                                          \
    X(clSerialWrite, (void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t timeout))  \
    X(clSerialRead, (void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t timeout))   \
    X(clGetNumSerialPorts, (uint32_t * numSerialPorts))                                          \
    X(clGetSerialPortIdentifier, (uint32_t serialIndex, int8_t* portId, uint32_t* bufferSize))   \
    X(clFlushPort, (void* serialRef))                                                            \
    X(clGetNumBytesAvail, (void* serialRef, uint32_t* numBytes))                                 \
    X(clSetBaudRate, (void* serialRef, uint32_t baudRate))                                       \
    X(clGetManufacturerInfo, (int8_t * manufacturerName, uint32_t* bufferSize, uint32_t* version))

namespace clapi {
#define CLSERIAL_DECLARE_POINTER_TYPE(name, parameters) using name##Function = int32_t(CLSERIAL_CALL*) parameters;
CLSERIAL_ENTRY_POINTS(CLSERIAL_DECLARE_POINTER_TYPE)
#undef CLSERIAL_DECLARE_POINTER_TYPE
} // namespace clapi
