/*
 * Keeps one file consistent between processes with flock and rename. Read and Update both open and
 * check the folder first, then work relative to that descriptor, take the lock on the ".lock" file
 * and only then touch the data. Helpers return 0 or an errno value, which Win32Error can
 * translate. Descriptors sit in guards, so every return closes them, and closing the lock file's
 * descriptor also releases its lock.
 */
#include "platform/win/LockedStore.h"

#include "platform/win/PlatformRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Sole owner of a descriptor, with -1 meaning none. Copying is disabled because two guards would
// close the same number twice.
class FdGuard
{
public:
    explicit FdGuard(int fd = -1) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

int LockFd(int fd, int op)
{
    // A signal can interrupt the wait for the lock; only then is it tried again.
    while (flock(fd, op) != 0)
    {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A link in place of a store file is refused (ELOOP), and so is anything but a plain file.
int OpenIn(int dir, const std::string& name, int flags, int& fd)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test below then
    // refuses. It has no effect on reading a plain file.
    fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return errno;
    struct stat st
    {
    };
    // When fstat itself fails, st is still all zero, so the error returned is EINVAL.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        fd = -1;
        return err;
    }
    return 0;
}

int ReadAll(int dir, const std::string& name, std::string& content)
{
    content.clear();
    int raw = -1;
    // No data file yet is success with empty content, so the first Update starts from an empty
    // string.
    if (int err = OpenIn(dir, name, O_RDONLY, raw))
        return err == ENOENT ? 0 : err;
    FdGuard fd(raw);
    char buf[8192];
    for (;;)
    {
        ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        content.append(buf, static_cast<size_t>(n));
    }
}

int WriteAll(int fd, const std::string& content)
{
    size_t done = 0;
    while (done < content.size())
    {
        // write may take fewer bytes than offered: of 10000 bytes it may store 4096, and the next
        // round starts at offset 4096.
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string NameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder, held open so that every later step acts on the folder that was checked.
int OpenFolder(const std::string& folder, FdGuard& dir)
{
    dir.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return errno;
    struct stat st
    {
    };
    if (fstat(dir.Get(), &st) != 0)
        return errno;
    if (!CLockedStore::IsTrustedFolder(st.st_uid, st.st_gid, st.st_mode, geteuid(), getegid()))
        return EPERM;
    return 0;
}

// A fresh file of an unpredictable name beside the data file; never one that was there.
int CreateTemp(int dir, const std::string& name, std::string& temp, int& fd)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temp = name + ".tmp.";
        // sizeof counts the terminating zero, so the modulus is 62 and the zero is never picked.
        // Only a name collision leads to another attempt; other errors end the search.
        for (int i = 0; i < 8; ++i)
            temp += letters[random() % (sizeof letters - 1)];
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}
} // namespace

CLockedStore::CLockedStore(std::string path) : m_path(std::move(path)) {}

// Mode 0775 with owner 0 and group 0 passes for uid 1000. Mode 1777 fails whoever owns the folder,
// since the sticky bit is not considered.
bool CLockedStore::IsTrustedFolder(uid_t owner, gid_t group, mode_t mode, uid_t uid, gid_t gid)
{
    if (owner != 0 && owner != uid)
        return false;
    if (mode & S_IWOTH)
        return false;
    return !(mode & S_IWGRP) || group == 0 || group == gid;
}

DWORD CLockedStore::Win32Error(int err)
{
    switch (err)
    {
    case 0:
        return ERROR_SUCCESS;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    default:
        return ERROR_GEN_FAILURE;
    }
}

int CLockedStore::Read(std::string& content) const
{
    content.clear();
    FdGuard dir;
    if (int err = OpenFolder(FolderOf(m_path), dir))
        return err == ENOENT ? 0 : err;
    const std::string name = NameOf(m_path);
    int raw = -1;
    int err = OpenIn(dir.Get(), name + ".lock", O_RDWR | O_CREAT, raw);
    // Built before the error test; a failed open leaves raw at -1, which the guard ignores.
    FdGuard lock(raw);
    if (err != 0)
    {
        // A read-only location still reads its file.
        if (err == EACCES || err == EROFS)
            return ReadAll(dir.Get(), name, content);
        return err;
    }
    if (int err = LockFd(lock.Get(), LOCK_SH))
        return err;
    return ReadAll(dir.Get(), name, content);
}

// The callback runs with the exclusive lock held, so it must not call Read or Update on the same
// path: flock treats a second open as another holder, and the call would wait forever.
int CLockedStore::Update(const std::function<bool(std::string& content)>& change)
{
    const std::string folder = FolderOf(m_path);
    if (int err = PlatformRoot::MakeFolders(folder))
        return err;
    FdGuard dir;
    if (int err = OpenFolder(folder, dir))
        return err;
    const std::string name = NameOf(m_path);
    int raw = -1;
    if (int err = OpenIn(dir.Get(), name + ".lock", O_RDWR | O_CREAT, raw))
        return err;
    FdGuard lock(raw);
    if (int err = LockFd(lock.Get(), LOCK_EX))
        return err;

    // Read only after the lock is held; content read earlier could be outdated and would overwrite
    // another writer's change.
    std::string content;
    if (int err = ReadAll(dir.Get(), name, content))
        return err;
    if (!change(content))
        return 0;

    std::string temp;
    // raw can be reused here because the guard above keeps its own copy of the lock's descriptor.
    if (int err = CreateTemp(dir.Get(), name, temp, raw))
        return err;
    FdGuard out(raw);
    int err = WriteAll(out.Get(), content);
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (err == 0 && fdatasync(out.Get()) != 0)
        err = errno;
    if (err == 0 && renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0)
        err = errno;
    // After any failure the old data file is still in place, and only the temporary one is
    // removed.
    if (err != 0)
        unlinkat(dir.Get(), temp.c_str(), 0);
    return err;
}

std::string CLockedStore::FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
