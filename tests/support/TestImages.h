// A firmware image of the given size holding the model name, and its digest worked out
// apart from the program, for the tests that pin or record what was sent.
#pragma once

#include <cstddef>
#include <string>

namespace quelt_test {

inline std::string imageFor(const std::string& model, size_t size)
{
    std::string image(size, '\x33');
    image.replace(size / 2, model.size(), model);
    return image;
}

// SHA-256 of imageFor("QBT2048CL", 4000).
inline const std::string imageDigest = "b22ff3636058a647610c330af475c7af86d485294a7cec06caf9472de78ff9b8";

} // namespace quelt_test
