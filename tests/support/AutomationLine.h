#pragma once
// One client line to a program's automation socket (VNSM_AUTOMATION): a request out, its answer
// line back within a bound (generous: a busy machine may answer late).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>

class AutomationLine
{
public:
    explicit AutomationLine(const std::string& path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
        m_ok = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~AutomationLine()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    AutomationLine(const AutomationLine&) = delete;
    AutomationLine& operator=(const AutomationLine&) = delete;
    bool Ok() const { return m_ok; }

    // The answer line, or "" when sending fails or nothing comes within the bound.
    std::string Ask(const std::string& request, std::chrono::milliseconds bound = std::chrono::seconds(90))
    {
        return Send(request) ? Read(bound) : "";
    }

    bool Send(const std::string& request)
    {
        const std::string line = request + "\n";
        return send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    }

    // The next answer line, or "" when none comes within the bound.
    std::string Read(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;)
        {
            const size_t eol = m_buffer.find('\n');
            if (eol != std::string::npos)
            {
                std::string out = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                return out;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
                return "";
            char b[4096];
            const ssize_t n = recv(m_fd, b, sizeof b, 0);
            if (n <= 0)
                return "";
            m_buffer.append(b, static_cast<size_t>(n));
        }
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::string m_buffer;
};
