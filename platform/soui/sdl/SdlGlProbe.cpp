#include "platform/soui/sdl/SdlGlProbe.h"

#include "platform/soui/sdl/SdlUiThread.h"
#include "platform/win/DebugOutput.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace SOUI
{
bool SdlRasterisesOnCpu(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 &&
           ((info.flags & SDL_RENDERER_SOFTWARE) || SdlGlOnCpu(renderer));
}

bool SdlGlOnCpu(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name)
        return false;
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (text.find(cpu) != std::string::npos)
            return true;
    return false;
}

namespace
{
// Far more time on a CPU than a probe takes (a tenth of a second on llvmpipe): one that spins in
// a driver is ended too.
constexpr long long kProbeCpuLimitNs = 20'000'000'000LL;

// The time a process has had on a CPU so far, in nanoseconds (-1: not known).
long long CpuTimeNs(int pid)
{
    long long ns = -1;
    if (std::ifstream(("/proc/" + std::to_string(pid) + "/schedstat").c_str()) >> ns)
        return ns;
    // Without scheduler statistics: user and system time in clock ticks.
    std::ifstream stat(("/proc/" + std::to_string(pid) + "/stat").c_str());
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i < 14 && fields >> field; ++i)
    {
    }
    if (!(fields >> user >> system))
        return -1;
    return (user + system) * (1000000000LL / sysconf(_SC_CLK_TCK));
}
} // namespace

SdlGlProbe& SdlGlProbe::Instance()
{
    static SdlGlProbe probe;
    return probe;
}

bool SdlGlProbe::Chooses()
{
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const char* video = SDL_GetCurrentVideoDriver();
    return (!named || !*named) && video && std::strcmp(video, "dummy") != 0 &&
           std::strcmp(video, "offscreen") != 0;
}

void SdlGlProbe::Start()
{
    if (!SdlUiThread::IsUiThread() || !Chooses() || std::exchange(m_started, true))
        return;
    std::string program;
    if (const char* over = std::getenv("VNSM_GLPROBE"); over && *over)
        program = over;
    else
    {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            return;
        program = (self.parent_path() / "GlProbe").string();
    }
    // What a GL driver says on its way is not the user's to see: it joins the debug output where
    // the program's own streams are captured, and is dropped where they are not.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (DebugOutput::TerminalFd() == 2)
    {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    char* const argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        OutputDebugStringA(("GL probe: " + program + " did not start: " + std::strerror(rc) + "\n").c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->running = true;
        m_state->pid = pid;
    }
    // Reaped by a thread of its own, whether or not a window ever waits for the answer.
    std::thread(
        [state = m_state, pid]
        {
            int status = 0;
            pid_t done;
            while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
            {
            }
            Answer answer = Answer::Unknown;
            if (done == pid && WIFEXITED(status))
            {
                const int code = WEXITSTATUS(status);
                answer = code == kExitGpu                        ? Answer::Gpu
                         : code == kExitCpu || code == kExitNoGl ? Answer::Cpu
                                                                 : Answer::Unknown;
                if (answer == Answer::Unknown)
                    OutputDebugStringA(("GL probe: no answer, it exited with " + std::to_string(code) + "\n").c_str());
            }
            else if (done == pid && WIFSIGNALED(status))
                OutputDebugStringA(
                    ("GL probe: no answer, ended by signal " + std::to_string(WTERMSIG(status)) + "\n").c_str());
            std::lock_guard<std::mutex> hold(state->lock);
            state->answer = answer;
            state->running = false;
            state->ended.notify_all();
        })
        .detach();
}

SdlGlProbe::Answer SdlGlProbe::Wait(int stallMs)
{
    std::unique_lock<std::mutex> hold(m_state->lock);
    long long before = -1;
    while (!m_state->ended.wait_for(hold, std::chrono::milliseconds(stallMs), [&] { return !m_state->running; }))
    {
        // A probe that hangs in a graphics driver does not hold the window; not yet reaped, so
        // the number is still the probe's.
        const long long now = CpuTimeNs(m_state->pid);
        if (stallMs <= 0 || now < 0 || now == before || now > kProbeCpuLimitNs)
        {
            const std::string why = stallMs <= 0 ? "not waited for"
                                    : now < 0        ? "its time on a CPU cannot be read"
                                    : now == before  ? "no time on a CPU in " + std::to_string(stallMs) + " ms"
                                                     : "more time on a CPU than a probe takes";
            OutputDebugStringA(("GL probe: ended, " + why + "\n").c_str());
            kill(m_state->pid, SIGKILL);
            return Answer::Unknown;
        }
        before = now;
    }
    return m_state->answer;
}
} // namespace SOUI
