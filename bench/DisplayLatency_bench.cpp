// Display latency through the whole program (this build's VNScreenMirroring on a private Xvfb),
// per picture: from the picture leaving the simulated phone (its line in frames.SERIAL.log) to
// the return of the present that first drew it, the picture's number read from what was
// uploaded. The program writes its stages to the picture trace (VNSM_PICTURE_TRACE,
// platform/win/PictureTrace.h); the phone is at 1080x1920 60/s over the USB road, its mirror
// window at its default size.
//
// It runs on 2 cores: those it was started on or VNSM_BENCH_CPUS, else cores 0-1 of a whole
// machine; the phones share them unless VNSM_BENCH_PHONE_CPUS names others.
// Conditions, each with a program of its own, program and phones on the same cores:
//   replay   one phone replays a clip encoded before the run (little CPU on the PC side)
//   live     one phone encodes live
//   five     five phones replay the clip; the slowest window's figures
// Figures per condition: p50, p90, p99, max (ms) and the pictures sent but never shown (the
// first picture of a connection excepted); where the time goes: send to decoded, decoded to
// taken by the render thread, taken to handed over (the scale to the window's size), handed
// to the upload's start (the wait for the UI thread), the upload, uploaded to the present's
// return. The program's CPU per picture shown is printed too.
#include "bench/BenchCores.h"
#include "bench/BenchFigure.h"
#include "bench/BenchProcess.h"
#include "bench/BenchProgramRun.h"
#include "tests/support/ReplayClip.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

BenchCores g_cores;

constexpr int kShort = 1080;
constexpr int kLong = 1920;
constexpr int kFps = 60;
constexpr int kClipPictures = kFps * 4;
constexpr int kSettleSeconds = 2;
constexpr int kSeconds = 15;     // the window measured, one phone
constexpr int kFiveSeconds = 10; // the window measured, five phones

const TestMedia::ReplayClip& Clip()
{
    static TestMedia::ReplayClip clip = []
    {
        TestMedia::ReplayClip c;
        TestMedia::VideoOptions options; // as the simulated phone encodes
        options.width = kShort;
        options.height = kLong;
        options.fps = kFps;
        options.gopSize = kFps * 2;
        std::string why;
        if (!TestMedia::ReplayClip::Encode(options, kClipPictures, c, &why))
        {
            std::fprintf(stderr, "no clip: %s\n", why.c_str());
            std::exit(1);
        }
        return c;
    }();
    return clip;
}


// The trace's lines (platform/win/PictureTrace.h), by stage. Phones number their time stamps alike:
// a picture is named by its window (the cache it was decoded into, the play window) and time stamp.
struct Trace
{
    using Key = std::pair<long long, long long>;
    std::map<Key, long long> decoded; // (cache, pts) -> us
    struct Taken
    {
        long long us, cache;
    };
    std::map<Key, Taken> taken; // (play window, pts)
    struct Handed
    {
        int number;
        long long us;
    };
    std::map<Key, Handed> handed;
    struct Shown
    {
        long long real, pts, uploadUs, uploadedUs, shownUs;
    };
    std::vector<Shown> shown; // in the order presented
};

Trace ReadTrace(const std::string& path)
{
    Trace t;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream l(line);
        std::string stage;
        long long a = 0, b = 0, c = 0, d = 0, e = 0;
        l >> stage >> a >> b >> c >> d >> e;
        if (stage == "decoded")
            t.decoded[{a, b}] = c;
        else if (stage == "taken")
            t.taken[{a, b}] = {c, d};
        else if (stage == "handed")
            t.handed[{a, b}] = {static_cast<int>(c), d};
        else if (stage == "shown")
            t.shown.push_back({a, b, c, d, e});
    }
    return t;
}

struct Sent
{
    long long number, us;
};

std::vector<Sent> ReadSent(const std::vector<std::string>& lines)
{
    std::vector<Sent> sent;
    for (const auto& text : lines)
    {
        std::istringstream l(text);
        Sent s{};
        if (l >> s.number >> s.us)
            sent.push_back(s);
    }
    return sent;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100 * static_cast<double>(v.size())));
    return v[i];
}

struct Result
{
    std::vector<double> total; // ms, send to the present's return
    std::map<std::string, std::vector<double>> stages;
    long long sent = 0;  // pictures sent in the window
    long long lost = 0;  // of them never shown
    long long lostAll = 0; // sent since the connection, never shown, the first excepted
};

const char* const kStages[] = {"send to decoded",        "decoded to taken",   "taken to handed over",
                               "handed to upload start", "upload",             "uploaded to present",
                               "decoded to upload start"};

// One window's pictures: each shown one matched with the latest sent picture of its number
// (numbers repeat every clip length when the phone replays) that left before it was shown.
Result Measure(const Trace& trace, long long real, const std::vector<Sent>& sent, long long modulo,
               long long fromUs, long long toUs)
{
    Result r;
    std::map<long long, std::vector<size_t>> byNumber; // number mod modulo -> indexes into sent
    for (size_t i = 0; i < sent.size(); ++i)
        byNumber[sent[i].number % modulo].push_back(i);
    std::set<size_t> shownSent;
    for (const Trace::Shown& s : trace.shown)
    {
        if (s.real != real)
            continue;
        const auto h = trace.handed.find({real, s.pts});
        if (h == trace.handed.end() || h->second.number < 0)
            continue;
        const auto candidates = byNumber.find(h->second.number % modulo);
        if (candidates == byNumber.end())
            continue;
        size_t match = sent.size();
        for (size_t i : candidates->second)
            if (sent[i].us <= s.shownUs)
                match = i;
        if (match == sent.size() || !shownSent.insert(match).second)
            continue; // shown before (a redraw), or no picture of that number left yet
        const Sent& p = sent[match];
        if (p.us < fromUs || p.us > toUs)
            continue;
        r.total.push_back(static_cast<double>(s.shownUs - p.us) / 1000);
        const auto tak = trace.taken.find({real, s.pts});
        if (tak == trace.taken.end())
            continue;
        const auto dec = trace.decoded.find({tak->second.cache, s.pts});
        if (dec == trace.decoded.end())
            continue;
        auto ms = [](long long from, long long to) { return static_cast<double>(to - from) / 1000; };
        r.stages[kStages[0]].push_back(ms(p.us, dec->second));
        r.stages[kStages[1]].push_back(ms(dec->second, tak->second.us));
        r.stages[kStages[2]].push_back(ms(tak->second.us, h->second.us));
        r.stages[kStages[3]].push_back(ms(h->second.us, s.uploadUs));
        r.stages[kStages[4]].push_back(ms(s.uploadUs, s.uploadedUs));
        r.stages[kStages[5]].push_back(ms(s.uploadedUs, s.shownUs));
        r.stages[kStages[6]].push_back(ms(dec->second, s.uploadUs));
    }
    for (size_t i = 0; i < sent.size(); ++i)
    {
        // The last pictures may be on their way still when the trace is read.
        if (sent[i].us > toUs)
            break;
        if (!shownSent.count(i))
        {
            if (i > 0)
                ++r.lostAll;
            if (sent[i].us >= fromUs)
                ++r.lost;
        }
        if (sent[i].us >= fromUs)
            ++r.sent;
    }
    return r;
}

void Print(const std::string& name, const Result& r)
{
    std::printf("%s: %zu pictures shown of %lld sent in the window; %lld never shown (%lld since the "
                "connection, the first excepted)\n",
                name.c_str(), r.total.size(), r.sent, r.lost, r.lostAll);
    std::printf("  %-26s %7s %7s %7s %7s\n", "ms", "p50", "p90", "p99", "max");
    auto row = [](const std::string& what, const std::vector<double>& v)
    {
        std::printf("  %-26s %7.2f %7.2f %7.2f %7.2f\n", what.c_str(), Percentile(v, 50), Percentile(v, 90),
                    Percentile(v, 99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    };
    row("send to present", r.total);
    for (const char* stage : kStages)
    {
        const auto it = r.stages.find(stage);
        if (it != r.stages.end())
            row(stage, it->second);
    }
}

// The play windows in the trace, in the order their first picture was shown.
std::vector<long long> Windows(const Trace& t)
{
    std::vector<long long> order;
    for (const Trace::Shown& s : t.shown)
        if (std::find(order.begin(), order.end(), s.real) == order.end())
            order.push_back(s.real);
    return order;
}

// One program, `phones` phones connected one after the other; the pictures sent in the window
// measured. Per phone, its window's result.
bool Run(int phones, bool replay, int seconds, std::vector<Result>& results, double& cpuMsPerPicture,
         std::string& error)
{
    bench::ProgramRunOptions options;
    options.name = "latency";
    options.phones = phones;
    options.width = kShort;
    options.height = kLong;
    options.fps = kFps;
    options.clip = replay ? &Clip() : nullptr;
    // The phones share the program's cores unless told otherwise.
    if (const char* cpus = std::getenv("VNSM_BENCH_PHONE_CPUS"); cpus && *cpus)
        options.phoneCpus = g_cores.Phones();
    options.pictureTrace = true;
    bench::ProgramRun run;
    if (!run.Start(options, error))
        return false;
    std::vector<long long> windows;
    for (int phone = 1; phone <= phones; ++phone)
    {
        if (!run.Connect(phone - 1))
            return error = "phone " + std::to_string(phone) + "'s first picture did not show", false;
        // Its window is the one that showed a picture first since.
        if (!bench::Until(
                [&]
                {
                    const auto now = Windows(ReadTrace(run.TracePath()));
                    for (long long w : now)
                        if (std::find(windows.begin(), windows.end(), w) == windows.end())
                        {
                            windows.push_back(w);
                            return true;
                        }
                    return false;
                },
                std::chrono::seconds(30)))
            return error = "phone " + std::to_string(phone) + "'s window was not traced", false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    auto nowUs = []
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    };
    const long long fromUs = nowUs();
    const double cpuStart = ProcessCpuMs(run.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = ProcessCpuMs(run.Pid()) - cpuStart;
    const long long toUs = nowUs();
    // Whatever left the phones until the end of the window is shown within a second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Trace trace = ReadTrace(run.TracePath());
    // VNSM_BENCH_TRACE_DIR keeps the trace and the phones' logs of the last run, to look closer.
    if (const char* keep = std::getenv("VNSM_BENCH_TRACE_DIR"); keep && *keep)
    {
        std::error_code ec;
        fs::copy_file(run.TracePath(), fs::path(keep) / "pictures.trace", fs::copy_options::overwrite_existing, ec);
        for (int phone = 1; phone <= phones; ++phone)
        {
            std::ofstream out(fs::path(keep) / ("frames." + run.Serial(phone) + ".log"));
            for (const auto& l : run.SentLines(phone))
                out << l << '\n';
        }
    }
    long long shown = 0;
    for (int phone = 1; phone <= phones; ++phone)
    {
        results.push_back(Measure(trace, windows[static_cast<size_t>(phone - 1)], ReadSent(run.SentLines(phone)),
                                  replay ? kClipPictures : 65536, fromUs, toUs));
        shown += static_cast<long long>(results.back().total.size());
    }
    cpuMsPerPicture = shown > 0 ? cpu / static_cast<double>(shown) : 0;
    return true;
}

int RunOne(const std::string& name, bool replay)
{
    std::vector<Result> results;
    double cpu = 0;
    std::string error;
    if (!Run(1, replay, kSeconds, results, cpu, error))
    {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    const Result& r = results.front();
    Print(name, r);
    std::printf("  program CPU per picture shown: %.2f ms\n", cpu);
    const std::string what = "display latency, " + name + ": ";
    BenchFigure(what + "p50 ms", "<= 7", Percentile(r.total, 50), 1);
    BenchFigure(what + "p99 ms", "<= 12", Percentile(r.total, 99), 1);
    BenchFigure(what + "p90 / max ms", "-", Percentile(r.total, 90), 1,
                "/ " + std::to_string(static_cast<int>(r.total.empty() ? 0 : *std::max_element(r.total.begin(), r.total.end()))));
    BenchFigure(what + "sent, never shown (the first excepted)", "0", static_cast<double>(r.lostAll), 0);
    return 0;
}

int RunFive()
{
    constexpr int kPhones = 5;
    std::vector<Result> results;
    double cpu = 0;
    std::string error;
    if (!Run(kPhones, true, kFiveSeconds, results, cpu, error))
    {
        std::fprintf(stderr, "five phones: %s\n", error.c_str());
        return 1;
    }
    double worstP99 = 0, worstP50 = 0;
    long long lost = 0;
    for (size_t i = 0; i < results.size(); ++i)
    {
        Print("five phones, window " + std::to_string(i + 1), results[i]);
        worstP99 = std::max(worstP99, Percentile(results[i].total, 99));
        worstP50 = std::max(worstP50, Percentile(results[i].total, 50));
        lost += results[i].lost;
    }
    std::printf("  program CPU per picture shown: %.2f ms\n", cpu);
    BenchFigure("display latency, five phones replaying: the slowest window's p99 ms", "no worse than before",
                worstP99, 1);
    BenchFigure("display latency, five phones replaying: the slowest window's p50 ms", "-", worstP50, 1);
    BenchFigure("display latency, five phones replaying: sent in the window, never shown", "-",
                static_cast<double>(lost), 0);
    return 0;
}
} // namespace

// Arguments: the conditions to run (replay, live, five); all without.
int main(int argc, char** argv)
{
    if (!g_cores.Apply(true))
        return 1;
    const char* phones = std::getenv("VNSM_BENCH_PHONE_CPUS");
    std::printf("road on cores %s, phones on %s\n", g_cores.Road().c_str(),
                phones && *phones ? g_cores.Phones().c_str() : "the same");
    std::set<std::string> asked(argv + 1, argv + argc);
    auto wants = [&](const char* name) { return asked.empty() || asked.count(name) > 0; };
    Clip(); // encoded once, before anything is measured
    int failed = 0;
    if (wants("replay"))
        failed += RunOne("phone replays a clip", true);
    if (wants("live"))
        failed += RunOne("phone encodes live", false);
    if (wants("five"))
        failed += RunFive();
    return failed == 0 ? 0 : 1;
}
