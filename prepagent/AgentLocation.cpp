/*
 * Finds the running program's file and judges whether that file and its folder are root's alone,
 * answering with a reason text or an empty string.
 */
#include "prepagent/AgentLocation.h"

#include "platform/win/LockedStore.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Empty when `path` belongs to root and no one else can write it.
std::string CheckRootOnly(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return path + ": " + std::strerror(errno);
    if (!CLockedStore::IsTrustedFolder(st.st_uid, st.st_gid, st.st_mode, 0, 0))
        return path + " can be changed by users other than root";
    return {};
}
} // namespace

std::string AgentLocationRefusal(const std::string& path)
{
    // A failed OwnAgentFile lookup arrives here as an empty path and so ends in a refusal.
    if (path.empty() || path[0] != '/')
        return "the agent's own file is unknown";
    std::string why = CheckRootOnly(path);
    if (why.empty())
        why = CheckRootOnly(CLockedStore::FolderOf(path));
    return why;
}

std::string OwnAgentFile()
{
    char buf[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
