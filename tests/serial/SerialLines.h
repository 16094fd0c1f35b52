// Serial lines for the clsertty tests: a bare pseudo-terminal held by the test,
// quelt-camsim serving a camera on one, and clsertty.so loaded from a test directory.
#pragma once

#include "ClSerialApi.h"
#include "SimDir.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace serial_test {

// A pseudo-terminal whose master the test holds. `hold` keeps the slave side
// alive between the library's opens and shows its settings.
class Pty {
public:
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        device = ptsname(master);
        hold = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (hold < 0)
            throw std::runtime_error("cannot open " + device);
    }
    ~Pty()
    {
        pull();
        if (hold >= 0)
            close(hold);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The far end goes away, as when a USB adapter is pulled.
    void pull()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }

    termios settings() const
    {
        termios current{};
        tcgetattr(hold, &current);
        return current;
    }

    // Waits up to a second for `count` bytes the host wrote.
    std::string receive(size_t count) const
    {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd entry{master, POLLIN, 0};
            if (poll(&entry, 1, 1000) <= 0)
                break;
            char buffer[256];
            const ssize_t got = read(master, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }

    // Waits up to a second until what the far end sent can be read on the host's side.
    void awaitInput() const
    {
        pollfd entry{hold, POLLIN, 0};
        poll(&entry, 1, 1000);
    }

    void send(const std::string& bytes) const
    {
        if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write to the pty");
    }

    int master = -1;
    int hold = -1;
    std::string device;
};

// quelt-camsim serving the simulator's camera (settings in camera.ini of dir,
// its image saved as camera.image) on a pty of its own.
class CamSim {
public:
    CamSim(const quelt_test::SimDir& dir, const std::string& settings, const std::vector<std::string>& options = {})
    {
        dir.writeFile("camera.ini", "[library]\nimage_file=camera.image\n" + settings);
        std::vector<std::string> args = {QUELT_CAMSIM_PATH, "--settings", dir.file("camera.ini"), "--capture",
                                         dir.file("camera.capture")};
        args.insert(args.end(), options.begin(), options.end());
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("no pipe");
        pid = fork();
        if (pid == 0) {
            // Never outlives a test that dies.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        device = readLine(out[0]);
        close(out[0]);
        if (device.empty())
            throw std::runtime_error("quelt-camsim printed no device");
    }
    ~CamSim()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    CamSim(const CamSim&) = delete;
    CamSim& operator=(const CamSim&) = delete;

    std::string device;

private:
    // The first line, waiting ten seconds at most.
    static std::string readLine(int fd)
    {
        std::string line;
        for (char c = 0;;) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 10000) <= 0 || read(fd, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }

    pid_t pid = -1;
};

// Puts clsertty.so with the given clsertty.ini into dir, as a Camera Link directory.
inline void installClsertty(const quelt_test::SimDir& dir, const std::string& ini)
{
    std::filesystem::create_symlink(CLSERTTY_PATH, dir.file("clsertty.so"));
    dir.writeFile("clsertty.ini", ini);
}

inline std::string portSection(const std::string& device, const std::string& more = "")
{
    return "[port0]\ndevice=" + device + "\n" + more;
}

// clsertty.so loaded straight, for calling its ten functions.
class TtyLibrary {
public:
    TtyLibrary(const quelt_test::SimDir& dir, const std::string& ini)
    {
        installClsertty(dir, "[library]\nlog=clsertty.log\n" + ini);
        handle = dlopen(dir.file("clsertty.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(dlerror());
#define SERIAL_TEST_RESOLVE(name, parameters)                             \
    name = reinterpret_cast<clapi::name##Function>(dlsym(handle, #name)); \
    if (!name)                                                            \
        throw std::runtime_error("clsertty.so lacks " #name);
        CLSERIAL_ENTRY_POINTS(SERIAL_TEST_RESOLVE)
#undef SERIAL_TEST_RESOLVE
    }
    ~TtyLibrary()
    {
        dlclose(handle);
    }
    TtyLibrary(const TtyLibrary&) = delete;
    TtyLibrary& operator=(const TtyLibrary&) = delete;

#define SERIAL_TEST_MEMBER(name, parameters) clapi::name##Function name = nullptr;
    CLSERIAL_ENTRY_POINTS(SERIAL_TEST_MEMBER)
#undef SERIAL_TEST_MEMBER

private:
    void* handle = nullptr;
};

} // namespace serial_test
