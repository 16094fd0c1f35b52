// A pseudo-terminal, so that what the program writes only to a terminal can be read back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        const char* name = ptsname(master);
        const int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
        if (slave < 0)
            return;
        termios raw{};
        if (tcgetattr(slave, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
        }
        stream = fdopen(slave, "w");
        if (!stream)
            close(slave);
    }
    ~PseudoTerminal()
    {
        if (stream)
            std::fclose(stream);
        if (master >= 0)
            close(master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool valid() const { return stream != nullptr; }
    // The terminal's device name, for another process to write to.
    std::string name() const { return master >= 0 && ptsname(master) ? ptsname(master) : ""; }
    // The terminal end the program writes to.
    std::FILE* terminal() const { return stream; }

    // What reached the terminal up to and including the next `last` character; when that
    // does not come, what came until two seconds passed without a byte.
    std::string takeThrough(char last)
    {
        std::fflush(stream);
        std::string received;
        int idlePolls = 0;
        while (received.find(last) == std::string::npos && idlePolls < 20) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                ++idlePolls;
                continue;
            }
            // One byte at a time, so that nothing after `last` is taken.
            char byte = 0;
            if (read(master, &byte, 1) != 1)
                break;
            received += byte;
            idlePolls = 0;
        }
        return received;
    }

    // Everything written so far: what arrives until a tenth of a second passes without a byte.
    std::string takeAvailable()
    {
        std::fflush(stream);
        std::string received;
        char buffer[4096];
        for (pollfd ready{master, POLLIN, 0}; poll(&ready, 1, 100) > 0;) {
            const ssize_t size = read(master, buffer, sizeof buffer);
            if (size <= 0)
                break;
            received.append(buffer, static_cast<size_t>(size));
        }
        return received;
    }

private:
    int master = -1;
    std::FILE* stream = nullptr;
};
