#include "CliOptions.h"
#include "Platform.h"
#include "QueltCli.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    // A reader that goes away must not end an update half-way.
    platform::ignoreBrokenPipe();
    CliOptions options;
    if (const std::optional<int> status = parseCommandLine(argc, argv, options))
        return *status;
    const int status = QueltCli(options, std::cin, std::cout, std::cerr, platform::isTerminal(stdout)).run();
    return QueltCli::withOutputChecked(status, std::cout, std::cerr);
}
