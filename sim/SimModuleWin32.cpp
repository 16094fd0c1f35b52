#include "SimModule.h"

#include <windows.h>

namespace clsersim {

namespace {
int g_anchor; // an address inside this library
} // namespace

std::string modulePath()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&g_anchor), &module))
        return "";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A length of the whole buffer means the path was cut short.
    if (length == 0 || length >= sizeof path)
        return "";
    return std::string(path, length);
}

} // namespace clsersim
