// Where this library was loaded from: the one thing the simulator asks its
// operating system's loader. One implementation per OS.
#pragma once

#include <string>

namespace clsersim {

// The full path of the library file this code runs in; empty when the loader cannot tell.
std::string modulePath();

} // namespace clsersim
