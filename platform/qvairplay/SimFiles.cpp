#include "platform/qvairplay/SimFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace QvStandIn
{
std::string SimPath(const std::string& name)
{
    const char* dir = std::getenv("VNSM_SIM_DIR");
    return std::string(dir && *dir ? dir : ".") + "/" + name;
}

void SimLog(const std::string& line)
{
    const int fd = ::open(SimPath("airplay.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string whole = line + "\n";
    const ssize_t written = ::write(fd, whole.data(), whole.size());
    (void)written;
    ::close(fd);
}

bool SimRead(const std::string& name, std::string& text)
{
    std::ifstream in(SimPath(name), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

void SimWrite(const std::string& name, const std::string& text)
{
    const std::string tmp = SimPath(name + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(tmp.c_str(), SimPath(name).c_str());
}

void SimRemove(const std::string& name)
{
    ::unlink(SimPath(name).c_str());
}
} // namespace QvStandIn
