#include "tests/support/OwnPorts.h"

#include "utility/TcpSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vnsm_test
{
namespace
{
bool Free(std::uint16_t port)
{
    CTcpSocket s = CTcpSocket::Listen(0x7F000001, port, 1);
    if (!s.IsValid())
        return false;
    s.Close();
    return true;
}

// A name no other process holds at the same time: bound, it is this process's until closed.
int Claim(const std::string& name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size()); // abstract: a leading NUL
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

OwnPorts::OwnPorts(int count)
{
    if (count < 1 || count > kBlock)
        return;
    int low = 32768, high = 60999;
    int readLow = 0, readHigh = 0;
    if (std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> readLow >> readHigh)
        low = readLow, high = readHigh;
    // Blocks below the kernel's range, then above it, each named by its first port.
    std::vector<int> starts;
    for (int start = low - kBlock; start >= 1024; start -= kBlock)
        starts.push_back(start);
    for (int start = high + 1; start + kBlock - 1 <= 65535; start += kBlock)
        starts.push_back(start);
    if (starts.empty())
        return;
    // Parallel tests start their search at places of their own, so they seldom meet.
    const std::size_t from = static_cast<std::size_t>(::getpid()) % starts.size();
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        const int start = starts[(from + i) % starts.size()];
        const int claim = Claim("vnsm-test-ports-" + std::to_string(start));
        if (claim < 0)
            continue;
        bool free = true;
        for (int port = start; port < start + count && free; ++port)
            free = Free(static_cast<std::uint16_t>(port));
        if (free)
        {
            m_claim = claim;
            m_first = static_cast<std::uint16_t>(start);
            return;
        }
        ::close(claim);
    }
}

OwnPorts::~OwnPorts()
{
    if (m_claim >= 0)
        ::close(m_claim);
}
} // namespace vnsm_test
