// The benchmarks' firmware image: random bytes (fixed seed) with the model name in the middle.
#pragma once

#include <cstddef>
#include <random>
#include <string>

inline std::string randomImage(size_t size, const std::string& model)
{
    std::mt19937 random(20240611u);
    std::string image(size, '\0');
    for (char& byte : image)
        byte = static_cast<char>(random() & 0xFF);
    if (size >= model.size())
        image.replace(size / 2, model.size(), model);
    return image;
}
