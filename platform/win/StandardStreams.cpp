#include "platform/win/StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace StandardStreams
{
bool OpenClosedOnes()
{
    bool ok = true;
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Inherited by children as their stream too: no close-on-exec.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0)
        {
            ok = false;
            continue;
        }
        // The lowest free number is `fd` unless a lower one failed to open.
        if (opened != fd)
        {
            ok = ::dup2(opened, fd) == fd && ok;
            ::close(opened);
        }
    }
    return ok;
}
} // namespace StandardStreams
