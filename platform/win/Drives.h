#pragma once
// Drives are the mounted file systems that hold files: block devices, network shares, optical
// media and a container's root. Each root is the mount point with a trailing "/". The mount
// table is /proc/self/mounts, or the file VNSM_MOUNTS_FILE names.
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// Writes the roots, each ending with a NUL, and a final NUL. Returns the characters written
// without the final NUL, or the size needed (final NUL included) when the buffer is too small,
// or 0 when no drive is known.
DWORD GetLogicalDriveStringsW(DWORD length, wchar_t* buffer);
// The kind of the drive whose root is given; DRIVE_NO_ROOT_DIR for a path that is no root.
UINT GetDriveTypeW(const wchar_t* root);

namespace Drives
{
struct Mount
{
    std::string root; // with a trailing "/"
    UINT type;
};
// The drives of a mount-table text, in its order, each root once.
std::vector<Mount> ParseMounts(const std::string& text);
std::vector<Mount> List();
} // namespace Drives
