#pragma once
// The state folder the stand-in library shares with tests and simulated devices
// ($VNSM_SIM_DIR; the working folder when unset). Header-only: the library takes it without
// linking anything, and tools/SimDir.h builds the devices' tables on it.
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Sim
{
inline std::string Dir()
{
    const char* dir = std::getenv("VNSM_SIM_DIR");
    return dir && *dir ? dir : ".";
}

inline std::string PathOf(const std::string& name)
{
    return Dir() + "/" + name;
}

inline bool ReadFile(const std::string& name, std::string& text)
{
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// Appends one line with a single write, so lines of processes running at once never mix.
inline void AppendLine(const std::string& name, const std::string& line)
{
    int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string whole = line + "\n";
    ssize_t written = ::write(fd, whole.data(), whole.size());
    (void)written;
    ::close(fd);
}
} // namespace Sim
