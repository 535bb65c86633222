#include "platform/qvairplay/SimFiles.h"

#include "platform/qvairplay/SimFolder.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace QvStandIn
{
std::string SimPath(const std::string& name)
{
    return Sim::PathOf(name);
}

void SimLog(const std::string& line)
{
    Sim::AppendLine("airplay.log", line);
}

bool SimRead(const std::string& name, std::string& text)
{
    return Sim::ReadFile(name, text);
}

void SimWrite(const std::string& name, const std::string& text)
{
    const std::string tmp = SimPath(name + ".tmp");
    {
        // The inner block closes, and so flushes, the stream before the rename puts the file in
        // place.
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
