/*
 * Looks tools up in fixed folders and holds one process-wide lock flag that is set but not
 * cleared. Lock before calling Override: a value handed out earlier stays with its caller.
 */
#include "utility/SystemTools.h"

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<bool> g_locked{false};
} // namespace

void CSystemTools::LockToSystemFolders()
{
    g_locked = true;
}

bool CSystemTools::IsLocked()
{
    return g_locked;
}

std::string CSystemTools::Find(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    for (const char* folder : kFolders)
    {
        const std::string path = std::string(folder) + "/" + name;
        struct stat st
        {
        };
        // stat follows links, so a link to a runnable file counts.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

const char* CSystemTools::Override(const char* variable)
{
    return g_locked ? nullptr : std::getenv(variable);
}
