/*
 * Runs a private pulseaudio with a null sink for the tests. The constructor builds a clean
 * environment, spawns the server and polls its socket; once that accepts, PULSE_SERVER and
 * SDL_AUDIODRIVER point this process at it. m_ready records that those variables were set, and
 * m_pid is positive while there is a child to stop, which is what the destructor goes by.
 */
#include "tests/support/SoundServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
bool Accepts(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so a path that fills it exactly is refused
    // too.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}
} // namespace

SoundServer::SoundServer()
{
    const std::string dir = m_dir.Path().string();
    const std::string socket = dir + "/native";
    // Its own home and runtime folders, no desktop bus and no display: nothing of the machine's
    // session is read or started.
    auto replaced = [](const std::string& kv)
    {
        // The test matches at the start of the entry. "PULSE_" has no equals sign and so drops
        // each variable with that prefix, PULSE_SERVER included.
        for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "PULSE_", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="})
            if (kv.rfind(name, 0) == 0)
                return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
    for (const char* var : {"HOME=", "XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH="})
        env.push_back(var + dir);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    // These pointers refer into the strings of env, which must not change from here until the
    // spawn.
    std::vector<char*> envp;
    for (auto& kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);

    const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    // -n skips the default startup script, so the modules loaded are those named with -L.
    // --daemonize=no keeps the server as our direct child, so m_pid stays right for waitpid and
    // kill, and the idle time of -1 stops it from quitting while no client is connected.
    const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                          "--system=no", "--log-target=stderr", "--log-level=error",
                          // An ordinary process beside the tests: no real-time or raised priority.
                          "--realtime=no", "--high-priority=no",
                          "-L", "module-null-sink sink_name=vnsm_tests",
                          "-L", protocol.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // It outlives whatever the test opens before it: it must hold none of those ends open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // posix_spawnp returns the error number itself, which is why rc and not errno goes to
    // strerror.
    const int rc = posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        m_pid = -1;
        // Written where the server's own messages would go, so Log() explains this failure too.
        std::ofstream(dir + "/log") << "pulseaudio could not be started: " << std::strerror(rc) << "\n";
        return;
    }
    // Ready once its socket takes a connection; a server that ended will not be.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (Accepts(socket))
        {
            m_ready = true;
            break;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            // waitpid has reaped the child and its number may be reused, so the destructor must
            // not signal it.
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a timeout the child may still run; m_pid is kept so that the destructor ends it.
    if (!m_ready)
        return;
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
}

SoundServer::~SoundServer()
{
    if (m_ready)
    {
        ::unsetenv("PULSE_SERVER");
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        // Waits for the exit, so no zombie is left and the server is gone before the members are
        // destroyed.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::string SoundServer::Log() const
{
    std::ifstream in(m_dir.Path() / "log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
