// Files that are not regular files, which the program must refuse without blocking.
#pragma once

#include <string>

namespace quelt_test {

// Makes a FIFO at path; false where the system keeps none in its folders (Windows).
bool makeFifo(const std::string& path);

} // namespace quelt_test
