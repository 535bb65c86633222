/*
 * Moves the calling thread into a new network namespace and raises its loopback interface, which
 * starts out down. The first failing step ends the work and gives its name and errno's text.
 */
#include "tests/support/NetNamespace.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vnsm_test
{
bool EnterNetNamespace(std::string* why)
{
    auto fail = [why](const char* step)
    {
        if (why)
            *why = std::string(step) + ": " + std::strerror(errno);
        return false;
    };
    if (::unshare(CLONE_NEWNET) != 0)
        return fail("unshare(CLONE_NEWNET)");
    // As "ip link set lo up".
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return fail("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are fetched first, so that setting IFF_UP keeps the others.
    bool ok = ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
    // close may change errno, which fail reads afterwards.
    const int saved = errno;
    ::close(sock);
    errno = saved;
    return ok || fail("bringing lo up");
}
} // namespace vnsm_test
