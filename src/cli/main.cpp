#include "CliOptions.h"
#include "Platform.h"
#include "QueltCli.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    CliOptions options;
    if (const std::optional<int> status = parseCommandLine(argc, argv, options))
        return *status;
    return QueltCli(options, std::cin, std::cout, std::cerr, platform::isTerminal(stdout)).run();
}
