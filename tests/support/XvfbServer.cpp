#include "tests/support/XvfbServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

XvfbServer::XvfbServer(int width, int height, bool untilProcessEnds) : m_untilProcessEnds(untilProcessEnds)
{
    // Mesa's GL driver (kit windows render through it here) keeps a little memory after SDL
    // unloads it; kept loaded, LeakSanitizer can name it (scripts/lsan.supp).
    static void* const gl = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    (void)gl;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          untilProcessEnds ? "-terminate" : "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0)
    {
        m_pid = -1;
        close(fds[0]);
        return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return;
    m_display = ":" + number;
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

XvfbServer::~XvfbServer()
{
    if (m_pid > 0 && !m_untilProcessEnds)
    {
        // The server only notes SIGTERM and acts on it when its wait for clients wakes: one that
        // lands just before that wait is noticed at the next event, which may never come. Each
        // repeat wakes the wait; a server that still lives after some seconds is killed.
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int tries = 0; waitpid(m_pid, &status, WNOHANG) == 0; ++tries)
        {
            if (tries == 100)
            {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            poll(nullptr, 0, 50);
            kill(m_pid, SIGTERM);
        }
    }
}

std::string XvfbServer::Run(const std::string& command, int* status) const
{
    std::string out;
    FILE* f = popen(("DISPLAY=" + m_display + " " + command + " 2>&1").c_str(), "r");
    if (!f)
    {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    const int rc = pclose(f);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}
