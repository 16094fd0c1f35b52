#include "SimModule.h"

#include <dlfcn.h>

namespace clsersim {

namespace {
int g_anchor; // an address inside this library
} // namespace

std::string modulePath()
{
    Dl_info info{};
    if (dladdr(&g_anchor, &info) == 0 || info.dli_fname == nullptr)
        return "";
    return info.dli_fname;
}

} // namespace clsersim
