/*
 * Mounts a 1 MiB tmpfs in a private mount namespace and can fill it. The constructor stops at the
 * first failing step and keeps the reason; the process stays in the new namespace afterwards.
 */
#include "tests/support/SmallTmpfs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vnsm_test
{
SmallTmpfs::SmallTmpfs(const std::filesystem::path& at) : m_at(at)
{
    // Reads errno, so it must be called straight after the failing call.
    auto fail = [this](const char* step) { m_why = std::string(step) + ": " + std::strerror(errno); };
    std::error_code ec;
    std::filesystem::create_directories(at, ec);
    if (::unshare(CLONE_NEWNS) != 0)
    {
        fail("unshare(CLONE_NEWNS)");
        return;
    }
    // Nothing mounted here reaches the machine's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    {
        fail("making / private");
        return;
    }
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0777") != 0)
    {
        fail("mounting tmpfs");
        return;
    }
    m_mounted = true;
    m_ok = true;
}

SmallTmpfs::~SmallTmpfs()
{
    // MNT_DETACH lets the unmount succeed while files there are still open.
    if (m_mounted)
        ::umount2(m_at.c_str(), MNT_DETACH);
}

bool SmallTmpfs::Fill()
{
    const int fd = ::open((m_at / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char block[4096] = {};
    // At most 256 blocks of 4096 bytes fit in 1 MiB, so this ends soon, with errno telling why.
    while (::write(fd, block, sizeof(block)) > 0)
    {
    }
    bool full = errno == ENOSPC;
    // The last partial block too.
    while (full && ::write(fd, block, 1) > 0)
    {
    }
    full = full && errno == ENOSPC;
    ::close(fd);
    return full;
}
} // namespace vnsm_test
