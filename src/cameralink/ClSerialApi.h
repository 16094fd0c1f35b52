// The ten entry points every Camera Link serial library exports, listed once.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define CLSERIAL_CALL __cdecl
#else
#define CLSERIAL_CALL
#endif

// Result codes of the Camera Link serial functions.
constexpr int32_t CL_ERR_NO_ERR = 0;
constexpr int32_t CL_ERR_BUFFER_TOO_SMALL = -10001;
constexpr int32_t CL_ERR_PORT_IN_USE = -10003;
constexpr int32_t CL_ERR_TIMEOUT = -10004;
constexpr int32_t CL_ERR_INVALID_INDEX = -10005;
constexpr int32_t CL_ERR_INVALID_REFERENCE = -10006;
constexpr int32_t CL_ERR_BAUD_RATE_NOT_SUPPORTED = -10008;

// Rate codes of clSetBaudRate: one bit per rate.
constexpr uint32_t CL_BAUDRATE_9600 = 1;
constexpr uint32_t CL_BAUDRATE_19200 = 2;
constexpr uint32_t CL_BAUDRATE_38400 = 4;
constexpr uint32_t CL_BAUDRATE_57600 = 8;
constexpr uint32_t CL_BAUDRATE_115200 = 16;
constexpr uint32_t CL_BAUDRATE_230400 = 32;
constexpr uint32_t CL_BAUDRATE_460800 = 64;
constexpr uint32_t CL_BAUDRATE_921600 = 128;

// The version clGetManufacturerInfo reports for a library of the standard's version 1.1.
constexpr uint32_t CL_DLL_VERSION_1_1 = 3;

// X(name, parameter list) for each entry point, in the order the program keeps them.
#define CLSERIAL_ENTRY_POINTS(X)                                                                 \
    X(clSerialInit, (uint32_t serialIndex, void** serialRefPtr))                                 \
    X(clSerialClose, (void* serialRef))                                                          \
    X(clSerialWrite, (void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t timeout))  \
    X(clSerialRead, (void* serialRef, int8_t* buffer, uint32_t* bufferSize, uint32_t timeout))   \
    X(clGetNumSerialPorts, (uint32_t * numSerialPorts))                                          \
    X(clGetSerialPortIdentifier, (uint32_t serialIndex, int8_t * portId, uint32_t * bufferSize)) \
    X(clFlushPort, (void* serialRef))                                                            \
    X(clGetNumBytesAvail, (void* serialRef, uint32_t* numBytes))                                 \
    X(clSetBaudRate, (void* serialRef, uint32_t baudRate))                                       \
    X(clGetManufacturerInfo, (int8_t * manufacturerName, uint32_t * bufferSize, uint32_t * version))

namespace clapi {
#define CLSERIAL_DECLARE_POINTER_TYPE(name, parameters) using name##Function = int32_t(CLSERIAL_CALL*) parameters;
CLSERIAL_ENTRY_POINTS(CLSERIAL_DECLARE_POINTER_TYPE)
#undef CLSERIAL_DECLARE_POINTER_TYPE
} // namespace clapi
