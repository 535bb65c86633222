/*
 * Works out from the environment, read anew on each call, where the file-backed stores live, and
 * creates folders on demand. Folder and MachineFolder share one override variable and differ in
 * their defaults; the Path functions only join names and create nothing.
 */
#include "platform/win/PlatformRoot.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
std::string EnvOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
} // namespace

std::string PlatformRoot::Folder()
{
    std::string root = EnvOrEmpty("VNSM_PLATFORM_ROOT");
    if (!root.empty())
        return root;
    std::string data = EnvOrEmpty("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask. With only HOME=/home/u set, the
    // result is /home/u/.local/share/VNScreenMirroring/platform.
    if (data.empty() || data[0] != '/')
    {
        std::string home = EnvOrEmpty("HOME");
        data = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
    }
    return data + "/VNScreenMirroring/platform";
}

std::string PlatformRoot::Path(const std::string& relative)
{
    return Folder() + "/" + relative;
}

std::string PlatformRoot::MachineFolder()
{
    std::string root = EnvOrEmpty("VNSM_PLATFORM_ROOT");
    return root.empty() ? std::string("/var/lib/VNScreenMirroring") : root;
}

std::string PlatformRoot::MachinePath(const std::string& relative)
{
    return MachineFolder() + "/" + relative;
}

int PlatformRoot::MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return ENOENT;
    struct stat st
    {
    };
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
    {
        // Parents come first: for /a/b/c with only /a present, the calls go down to /a, then /a/b
        // and /a/b/c are made on the way back.
        int err = MakeFolders(folder.substr(0, slash));
        if (err != 0)
            return err;
    }
    // EEXIST counts as success, since another process may have made the folder after the stat()
    // above.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return errno;
    return 0;
}
