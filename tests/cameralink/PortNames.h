// The display names of every port a container found, in its order.
#pragma once

#include "ClSerial.h"

#include <string>
#include <vector>

inline std::vector<std::string> portNames(ClSerialContainer& container)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < container.ports.count; ++i)
        names.push_back(container.ports.items[i]->getName().c_str());
    return names;
}
