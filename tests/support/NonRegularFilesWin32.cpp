#include "NonRegularFiles.h"

namespace quelt_test {

bool makeFifo(const std::string&)
{
    // Named pipes live in their own namespace, never in a folder.
    return false;
}

} // namespace quelt_test
