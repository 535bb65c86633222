// The program's start: from starting the process to its main window mapped on a private Xvfb,
// against a bare SDL program (this bench started again with --bare-sdl) showing its first window
// on the same server in the same run. The splash's own waits are reported apart: the program
// waits for the splash to start and, before it shows its main window, for the splash to end;
// both are read from the program's debug lines (VNSM_DEBUG) as they arrive.
// Per start: the wall time, the process's CPU time when its window maps, and its resident memory
// once idle; min / median / max over the runs, each beside its goal. Each start uses a fresh
// settings folder with the encoder probe already answered, as every start after the first finds it.
// Run it on the cores a user's small machine has: taskset -c 0,1.
#include "bench/BenchFigure.h"
#include "bench/BenchProcess.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XvfbServer.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
const char* const kTitle = "Selvarinth Screen Mirroring";

int BareSdl()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* w = SDL_CreateWindow("bare", 0, 0, 1014, 664, SDL_WINDOW_BORDERLESS);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    if (r)
    {
        SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
    }
    // Stays until the bench ends it.
    for (SDL_Event e;;)
        if (SDL_WaitEvent(&e) && e.type == SDL_QUIT)
            break;
    SDL_Quit();
    return 0;
}

// A mapped window may be gone by the time its name is read (the splash ends on its own): that
// BadWindow only means it was not the window looked for. Other errors go to Xlib's handler.
XErrorHandler g_xlibHandler = nullptr;
int IgnoreGoneWindows(Display* dpy, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        return 0;
    return g_xlibHandler ? g_xlibHandler(dpy, error) : 0;
}

std::string NameOf(Display* dpy, Window w)
{
    XTextProperty p{};
    if (!XGetWMName(dpy, w, &p) || !p.value)
        return {};
    std::string name(reinterpret_cast<const char*>(p.value), p.nitems);
    XFree(p.value);
    return name;
}

struct Run
{
    double toWindowMs = -1; // start to the window mapped
    double cpuMs = 0;       // the process's CPU time (user + system) when its window mapped
    double splashMs = 0;    // the program's waits for the splash
    long rssKb = 0;         // the idle program's resident memory
};

// Starts argv and watches the root for the window titled `title` to be mapped.
Run Measure(const std::string& display, std::vector<const char*> argv, const std::string& title, bool idle)
{
    Run run;
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return run;
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    int debugFd = -1, debugWrite = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (idle || title != "bare")
    {
        if (pipe2(fds, O_CLOEXEC) == 0)
        {
            debugFd = fds[0];
            debugWrite = fds[1];
            posix_spawn_file_actions_adddup2(&actions, debugWrite, 2);
        }
    }
    pid_t pid = -1;
    const auto start = Clock::now();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        XCloseDisplay(dpy);
        if (debugFd >= 0)
        {
            close(debugFd);
            close(debugWrite);
        }
        return run;
    }
    if (debugFd >= 0)
        close(debugWrite);
    // The program's debug lines, each stamped as it arrives.
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    std::thread reader(
        [&]
        {
            if (debugFd < 0)
                return;
            std::string pending;
            char buf[4096];
            for (ssize_t n; (n = read(debugFd, buf, sizeof buf)) > 0;)
            {
                pending.append(buf, static_cast<size_t>(n));
                for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1))
                    lines.emplace_back(Clock::now(), pending.substr(0, eol));
            }
        });
    const auto end = start + std::chrono::seconds(60);
    while (run.toWindowMs < 0 && Clock::now() < end)
    {
        XEvent ev;
        XNextEvent(dpy, &ev); // blocks: the program's windows raise the events
        if (ev.type == MapNotify && NameOf(dpy, ev.xmap.window) == title)
        {
            run.toWindowMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            run.cpuMs = ProcessCpuMs(pid);
        }
    }
    XCloseDisplay(dpy);
    if (idle)
    {
        std::this_thread::sleep_for(std::chrono::seconds(3)); // settle, then read the idle memory
        run.rssKb = ProcessRssKb(pid);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    if (debugFd >= 0)
        close(debugFd);
    // The two waits: "splash: launching" to "splash: up", and the exit wait's two lines.
    auto at = [&](const char* marker) -> const Clock::time_point*
    {
        for (const auto& [when, line] : lines)
            if (line.find(marker) != std::string::npos)
                return &when;
        return nullptr;
    };
    const Clock::time_point* launching = at("splash: launching");
    const Clock::time_point* up = at("splash: up");
    const Clock::time_point* exitAsked = at("\xE7\xAD\x89\xE5\xBE\x85\xE5\x90\xAF\xE5\x8A\xA8"); // the exit wait begins
    const Clock::time_point* exited = at("\xE5\x8A\xA8\xE7\x94\xBB\xE9\x80\x80\xE5\x87\xBA");  // the splash has ended
    if (launching && up)
        run.splashMs += std::chrono::duration<double, std::milli>(*up - *launching).count();
    if (exitAsked && exited)
        run.splashMs += std::chrono::duration<double, std::milli>(*exited - *exitAsked).count();
    return run;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--bare-sdl")
        return BareSdl();
    g_xlibHandler = XSetErrorHandler(IgnoreGoneWindows);
    XvfbServer x(1920, 1080);
    if (!x.Ok())
    {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string self = "/proc/self/exe";
    char buf[4096];
    const ssize_t n = readlink(self.c_str(), buf, sizeof buf - 1);
    const std::string me(buf, n > 0 ? static_cast<size_t>(n) : 0);
    const std::string bin = me.substr(0, me.rfind('/') + 1);
    const std::string programPath = bin + "VNScreenMirroring"; // built beside this bench
    constexpr int kRuns = 10;
    std::vector<double> bare, bareCpu, program, cpu, splash, ours, rssMb;
    for (int i = 0; i < kRuns; ++i)
    {
        const Run b = Measure(x.Display(), {me.c_str(), "--bare-sdl"}, "bare", false);
        ScratchDir dir;
        const std::string ini = (dir.Path() / "VNScreenMirroring").string();
        std::filesystem::create_directories(ini);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_MUTEX_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 1);
        ::setenv("VNSM_DEBUG", "1", 1);
        // The program's firewall rules are in place: its start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        if (!vnsm_test::SeedProgramFirewallRules(std::wstring(programPath.begin(), programPath.end())))
        {
            std::fprintf(stderr, "the program's firewall rules could not be stored\n");
            return 1;
        }
        const Run p = Measure(x.Display(), {programPath.c_str()}, kTitle, true);
        if (b.toWindowMs < 0 || p.toWindowMs < 0)
        {
            std::fprintf(stderr, "a window did not come up (bare %.0f, program %.0f)\n", b.toWindowMs, p.toWindowMs);
            return 1;
        }
        bare.push_back(b.toWindowMs);
        bareCpu.push_back(b.cpuMs);
        program.push_back(p.toWindowMs);
        cpu.push_back(p.cpuMs);
        splash.push_back(p.splashMs);
        ours.push_back(p.toWindowMs - b.toWindowMs - p.splashMs);
        rssMb.push_back(static_cast<double>(p.rssKb) / 1024.0);
    }
    // min / median / max (the median of an even count: the mean of the middle two).
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    auto row = [&median](const char* what, std::vector<double> v, const char* unit, const char* goal)
    {
        std::sort(v.begin(), v.end());
        std::printf("  %-40s %8.1f / %8.1f / %8.1f %s  %s\n", what, v.front(), median(v), v.back(), unit, goal);
    };
    std::printf("start to the main window mapped, %d starts on Xvfb 1920x1080, min / median / max:\n", kRuns);
    row("bare SDL program", bare, "ms", "");
    row("bare SDL program's CPU", bareCpu, "ms", "");
    row("VNScreenMirroring", program, "ms", "");
    row("  of which splash waits", splash, "ms", "(its start, and its end before the window shows)");
    row("ours (program - bare - splash)", ours, "ms", "goal: median <= 300 ms");
    row("program's CPU when its window maps", cpu, "ms", "");
    row("idle resident memory, main window shown", rssMb, "MB", "goal: median <= 120 MB");
    BenchFigure("Start: ours to the main window, median", "<= 300 ms", median(ours), 0, "ms");
    BenchFigure("Start: program's CPU when its window maps, median", "-", median(cpu), 0, "ms");
    BenchFigure("Idle resident memory, main window shown, median", "<= 120 MB", median(rssMb), 0, "MB");
    return 0;
}
