#include "platform/win/LockedStore.h"

#include "platform/win/PlatformRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
class FdGuard
{
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

int LockFd(int fd, int op)
{
    while (flock(fd, op) != 0)
    {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int ReadAll(const std::string& path, std::string& content)
{
    content.clear();
    FdGuard fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ENOENT ? 0 : errno;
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

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

CLockedStore::CLockedStore(std::string path) : m_path(std::move(path)) {}

int CLockedStore::Read(std::string& content) const
{
    content.clear();
    FdGuard lock(open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0)
    {
        // Nothing was ever written here; a read-only location still reads its file.
        if (errno == ENOENT)
            return 0;
        if (errno == EACCES || errno == EROFS)
            return ReadAll(m_path, content);
        return errno;
    }
    if (int err = LockFd(lock.Get(), LOCK_SH))
        return err;
    return ReadAll(m_path, content);
}

int CLockedStore::Update(const std::function<bool(std::string& content)>& change)
{
    if (int err = PlatformRoot::MakeFolders(FolderOf(m_path)))
        return err;
    FdGuard lock(open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0)
        return errno;
    if (int err = LockFd(lock.Get(), LOCK_EX))
        return err;

    std::string content;
    if (int err = ReadAll(m_path, content))
        return err;
    if (!change(content))
        return 0;

    // The temporary name is unique per process; the lock keeps threads of one process apart.
    std::string temp = m_path + ".tmp." + std::to_string(getpid());
    FdGuard out(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.Get() < 0)
        return errno;
    int err = WriteAll(out.Get(), content);
    if (err == 0 && fdatasync(out.Get()) != 0)
        err = errno;
    if (err == 0 && rename(temp.c_str(), m_path.c_str()) != 0)
        err = errno;
    if (err != 0)
        unlink(temp.c_str());
    return err;
}
