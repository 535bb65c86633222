/*
 * Uses up the process's file descriptors by lowering the soft limit and then duplicating one
 * /dev/null descriptor until the system refuses. The destructor closes the copies and restores the
 * limit through FreeAll, which a test may also call earlier.
 */
#include "tests/support/FullDescriptorTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vnsm_test
{
namespace
{
// Room above the highest open descriptor: few copies to make, yet the limit is never below a
// descriptor some thread opens while the table is being filled.
constexpr rlim_t kRoom = 64;

int HighestOpenDescriptor()
{
    // Starts at the standard error descriptor, which remains the answer if /proc/self/fd cannot be
    // read.
    int highest = 2;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(dir);
    }
    return highest;
}
} // namespace

FullDescriptorTable::FullDescriptorTable()
{
    if (::getrlimit(RLIMIT_NOFILE, &m_limit) != 0)
        return;
    // The hard limit is kept, so the old soft limit can be set again without privileges.
    rlimit lowered = m_limit;
    lowered.rlim_cur =
        std::min<rlim_t>(m_limit.rlim_cur, static_cast<rlim_t>(HighestOpenDescriptor()) + kRoom);
    m_lowered = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    if (!m_lowered)
        return;
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    m_copies.push_back(source);
    for (;;)
    {
        const int copy = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
        {
            // Only EMFILE means the table is full; another error ends the loop with m_full false.
            m_full = errno == EMFILE;
            break;
        }
        m_copies.push_back(copy);
    }
}

FullDescriptorTable::~FullDescriptorTable()
{
    FreeAll();
}

void FullDescriptorTable::FreeOne()
{
    if (m_copies.empty())
        return;
    ::close(m_copies.back());
    m_copies.pop_back();
}

void FullDescriptorTable::FreeAll()
{
    while (!m_copies.empty())
        FreeOne();
    if (m_lowered)
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    // Cleared so that the destructor does not set the limit a second time after an explicit
    // FreeAll.
    m_lowered = false;
}
} // namespace vnsm_test
