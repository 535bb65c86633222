// The whole program at rest (this build's VNScreenMirroring on a private Xvfb and sound server,
// one simulated phone listed and not mirrored, online services off): how often its threads wake
// and how much CPU they use, from /proc, over a window after its start has settled. A program at
// rest should sleep until something happens; a loop that wakes on a clock shows here, and on a
// laptop in the battery. Two rests: its main window open on the device page, and its main window
// with a box waiting for an answer (the firewall question at start, whose loop is a modal one).
//
// Figures:
//   rest_wakeups_per_s       context switches of all its threads (voluntary and not) per second
//   rest_cpu_s_per_10s       user and system time of all its threads in the window, per 10 s
//   rest_box_wakeups_per_s   the same two with the box open
//   rest_box_cpu_s_per_10s
//   per thread               the same two for each thread (its rest, name and id), goal-less
#include "bench/BenchFigure.h"
#include "bench/BenchProgramRun.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace
{
constexpr auto kSettle = std::chrono::seconds(5);
constexpr auto kWindow = std::chrono::seconds(10);

struct ThreadCounters
{
    std::string name;
    unsigned long long switches = 0;
    double cpuS = 0;
};

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every thread of the process now, by thread id; a thread that ends while it is read is left out.
std::map<int, ThreadCounters> ReadThreads(int pid)
{
    std::map<int, ThreadCounters> threads;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec))
    {
        const std::string stat = ReadAll(entry.path() / "stat");
        const std::string status = ReadAll(entry.path() / "status");
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')'); // the name may hold spaces and brackets
        if (open == std::string::npos || close == std::string::npos || status.empty())
            continue;
        ThreadCounters t;
        t.name = stat.substr(open + 1, close - open - 1);
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::stoull(field);
        t.cpuS = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::istringstream lines(status);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                t.switches += std::stoull(line.substr(line.find(':') + 1));
        threads[std::stoi(entry.path().filename().string())] = t;
    }
    return threads;
}

struct Row
{
    std::string label;
    double wakeups, cpu;
};

struct Rest
{
    double wakeups = 0, cpu = 0; // totals
    std::vector<Row> threads;
};

// Starts the program as told, lets it settle, and reads its threads over the window.
bool Measure(const bench::ProgramRunOptions& options, const std::string& label, Rest& rest)
{
    bench::ProgramRun run;
    std::string error;
    if (!run.Start(options, error))
    {
        std::fprintf(stderr, "%s: %s\n", label.c_str(), error.c_str());
        return false;
    }
    // What start-up left to do ends meanwhile.
    std::this_thread::sleep_for(kSettle);
    const auto before = ReadThreads(run.Pid());
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kWindow);
    const auto after = ReadThreads(run.Pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    if (after.empty())
    {
        std::fprintf(stderr, "%s: the program's threads could not be read\n", label.c_str());
        return false;
    }

    unsigned long long switches = 0;
    double cpuS = 0;
    std::printf("%s\n%8s  %-16s %12s %12s\n", label.c_str(), "thread", "name", "wake-ups/s", "CPU s/10 s");
    for (const auto& [tid, now] : after)
    {
        // A thread started in the window counts from nothing.
        const auto was = before.find(tid);
        const unsigned long long s = now.switches - (was == before.end() ? 0 : was->second.switches);
        const double c = now.cpuS - (was == before.end() ? 0 : was->second.cpuS);
        switches += s;
        cpuS += c;
        std::printf("%8d  %-16s %12.1f %12.3f\n", tid, now.name.c_str(), static_cast<double>(s) / seconds,
                    c * 10 / seconds);
        rest.threads.push_back({label + " " + now.name + " " + std::to_string(tid), static_cast<double>(s) / seconds,
                                c * 10 / seconds});
    }
    rest.wakeups = static_cast<double>(switches) / seconds;
    rest.cpu = cpuS * 10 / seconds;
    return true;
}
} // namespace

int main()
{
    bench::ProgramRunOptions options;
    options.name = "rest";
    options.phones = 1;
    bench::ProgramRunOptions boxed = options;
    boxed.name = "restbox";
    boxed.firewallQuestion = true;
    Rest open, box;
    if (!Measure(options, "rest", open) || !Measure(boxed, "rest box", box))
        return 1;
    // The totals head the table, each thread below them.
    BenchFigure("rest_wakeups_per_s", "<= 2 /s", open.wakeups, 1, "/s");
    BenchFigure("rest_cpu_s_per_10s", "<= 0.05 s", open.cpu, 2, "s");
    BenchFigure("rest_box_wakeups_per_s", "<= 2 /s", box.wakeups, 1, "/s");
    BenchFigure("rest_box_cpu_s_per_10s", "<= 0.05 s", box.cpu, 2, "s");
    for (const Rest* rest : {&open, &box})
        for (const Row& row : rest->threads)
        {
            BenchFigure(row.label + " wake-ups", "-", row.wakeups, 1, "/s");
            BenchFigure(row.label + " CPU per 10 s", "-", row.cpu, 2, "s");
        }
    return 0;
}
