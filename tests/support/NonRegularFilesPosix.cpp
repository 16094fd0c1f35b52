/*
 * Makes the FIFO with mkfifo, with owner read and write only.
 */
#include "NonRegularFiles.h"

#include <sys/stat.h>

namespace quelt_test {

bool makeFifo(const std::string& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

} // namespace quelt_test
