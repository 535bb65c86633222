/*
 * Builds the drive list from the mount table, a mount point ending in '/' taking the place of a
 * drive root. Both Windows queries go through Drives::List, which reads the table anew on each
 * call, so mounts that come and go show up without any cached state to refresh.
 */
#include "platform/win/Drives.h"

#include "platform/win/PlatformText.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// "\040" and friends stand for blanks and tabs in the mount table.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7')
        {
            // Three octal digits make one byte: "\040" is 0*64 + 4*8 + 0 = 32, a blank. The first
            // digit stops at 3 so that the largest, "\377", is 255.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        }
        else
            out += s[i];
    }
    return out;
}

UINT TypeOf(const std::string& device, const std::string& fsType)
{
    static const char* const kRemote[] = {"nfs",   "nfs4",  "cifs",       "smb3",
                                          "smbfs", "sshfs", "fuse.sshfs", "9p"};
    // The order matters: a disc at /dev/sr0 or a share named //server/share also begins with '/',
    // and would count as fixed if that test came first.
    if (fsType == "iso9660" || fsType == "udf")
        return DRIVE_CDROM;
    for (const char* r : kRemote)
        if (fsType == r)
            return DRIVE_REMOTE;
    if (fsType == "overlay" || (!device.empty() && device[0] == '/'))
        return DRIVE_FIXED;
    return DRIVE_UNKNOWN; // not a drive: kernel and memory file systems
}
} // namespace

namespace Drives
{
std::vector<Mount> ParseMounts(const std::string& text)
{
    std::vector<Mount> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream f(line);
        std::string device, dir, fsType;
        if (!(f >> device >> dir >> fsType))
            continue;
        const UINT type = TypeOf(device, fsType);
        if (type == DRIVE_UNKNOWN)
            continue;
        std::string root = Unescape(dir);
        if (root.empty() || root[0] != '/')
            continue;
        if (root.back() != '/')
            root += '/';
        // When several mounts share a mount point, the first one listed keeps its type.
        bool seen = false;
        for (const Mount& m : out)
            seen = seen || m.root == root;
        if (!seen)
            out.push_back({root, type});
    }
    return out;
}

std::vector<Mount> List()
{
    const char* over = std::getenv("VNSM_MOUNTS_FILE");
    std::ifstream in(over && *over ? over : "/proc/self/mounts");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ParseMounts(ss.str());
}
} // namespace Drives

DWORD GetLogicalDriveStringsW(DWORD length, wchar_t* buffer)
{
    std::wstring all;
    for (const Drives::Mount& m : Drives::List())
    {
        all += PlatformText::FromUtf8(m.root);
        all += L'\0';
    }
    if (all.empty())
        return 0;
    // With "/" and "/mnt/" the text is 2 + 6 = 8 characters: a short buffer returns 9, counting
    // the closing NUL, and success returns 8.
    if (!buffer || length < all.size() + 1)
        return static_cast<DWORD>(all.size() + 1);
    std::memcpy(buffer, all.data(), all.size() * sizeof(wchar_t));
    buffer[all.size()] = 0;
    return static_cast<DWORD>(all.size());
}

UINT GetDriveTypeW(const wchar_t* root)
{
    if (!root)
        return DRIVE_NO_ROOT_DIR;
    std::string r = PlatformText::ToUtf8(root);
    if (r.empty() || r.back() != '/')
        r += '/';
    // Only an exact mount point matches; a directory below one gives DRIVE_NO_ROOT_DIR.
    for (const Drives::Mount& m : Drives::List())
        if (m.root == r)
            return m.type;
    return DRIVE_NO_ROOT_DIR;
}
