#pragma once
// One data file that several processes read and change: reads take a shared flock, changes an
// exclusive one, and a change is written to a temporary file that is then renamed over the old
// one, so a reader never sees half a file and two writers never lose each other's changes.
// The lock is held on a separate "<file>.lock", because the rename replaces the data file.
//
// The elevated agent writes these stores as root, so no name in the store's folder is trusted:
// the folder must belong to root or to this user and be writable by nobody else, links are
// never followed and the temporary file is always a new one.
#include "platform/win/WinError.h"

#include <functional>
#include <string>
#include <sys/types.h>

class CLockedStore
{
public:
    explicit CLockedStore(std::string path);

    const std::string& GetPath() const { return m_path; }

    // Reads the whole file; a file (or folder) that does not exist yet reads as empty.
    // Returns 0 or an errno value (EPERM for a folder others can change, ELOOP for a link).
    int Read(std::string& content) const;

    // Read, change, write back, all under one exclusive lock. `change` gets the current content
    // and returns false to leave the file as it is. Returns 0 or an errno value.
    int Update(const std::function<bool(std::string& content)>& change);

    // Whether a folder with this owner, group and mode may hold a store of a process running as
    // `uid` and `gid`: owned by root or `uid`, writable by no one else (a group of root's or the
    // process's own excepted).
    static bool IsTrustedFolder(uid_t owner, gid_t group, mode_t mode, uid_t uid, gid_t gid);

    // A result of Read or Update as the Win32 error the stores report: access denied for a folder
    // or file that may not be changed, disk full when no space or quota is left, ERROR_GEN_FAILURE
    // for the rest.
    static DWORD Win32Error(int err);

    // The folder part of a '/'-separated path: "." for a bare name, "/" for one at the root.
    static std::string FolderOf(const std::string& path);

private:
    std::string m_path;
};
