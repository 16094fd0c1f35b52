// A Camera Link library that imports from a DLL missing on the machine.
#include <cstdint>

extern "C" __declspec(dllimport) int queltAbsentAnswer();

extern "C" __declspec(dllexport) int32_t clGetNumSerialPorts(uint32_t* numSerialPorts)
{
    *numSerialPorts = static_cast<uint32_t>(queltAbsentAnswer());
    return 0;
}
