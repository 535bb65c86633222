// The whole iPhone-over-AirPlay road at 1080p60, through simulated iPhones (child processes)
// and the stand-in AirPlay library: receiver, connection objects, queues, decoders, picture
// cache and sound output, with one iPhone and with five at once. The phones replay one H.264
// clip encoded before the run (no live encoder competes with what is measured); this process and
// the phones run on the cores BenchCores gives them (VNSM_BENCH_CPUS, VNSM_BENCH_PHONE_CPUS; on a
// whole machine of 4 cores or more, 0-1 and the rest). Each window is paired
// with its phone by the phone's key, whatever order the phones connect in.
//
// Beside the road, during the same window and on the same cores, a thread decodes the same clip
// at the phones' pace and the same sound as it falls due (thread "vnsm-bare", left out of the
// road's CPU): that is the baseline, taken at the same moments as the road's figures.
//   latency_p50_ms / _p99_ms  from the phone having written a picture to its socket to that
//                             picture entering the picture cache (the machine's monotonic clock)
//   bare_p50_ms / _p99_ms     the paced decode beside the road: from a picture falling due to it
//                             decoded; p50/p99_over_bare_ms the differences
//   lost                      pictures sent in the window that never reached the cache
//   cpu_per_phone             this process's CPU per phone (share of one core), the baseline's
//                             thread and the bench's own stamping of arrivals left out (the
//                             latter shown as measure_cpu); render_cpu the part of it spent by the
//                             stand-in for the window's render thread (taking the newest picture
//                             once a period, as the window does)
//   receive_cpu, video_cpu,   the parts of cpu_per_phone spent on the thread that receives from
//   sound_cpu, other_cpu      the phone (the AirPlay library's, with our copy into the queue),
//                             the picture pump (decoding into the cache), the sound pump
//                             (decoding into the sound output) and everywhere else (SDL's sound
//                             threads, the bench's main thread)
//   bare_cpu                  the baseline thread's whole CPU in the window: a decode kept to the
//                             phones' pace, wake-ups included, as the road's threads are;
//                             bare_slices_cpu only its decoding; cpu_vs_bare cpu_per_phone over
//                             bare_cpu
//   first_ours_ms             ours in the first picture: the phone having written its first
//                             picture to that picture in the cache (the slowest phone)
#include "bench/BenchCores.h"
#include "bench/BenchFigure.h"
#include "bench/BenchProcess.h"
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/ReplayClip.h"
#include "tests/support/SimDevices.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kSeconds = 4;
constexpr int kClipPictures = kFps * 4;
constexpr int kSampleRate = 44100;

BenchCores g_cores;

double ClockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ThreadCpuSeconds()
{
    return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The CPU clock of another thread of this process.
clockid_t CpuClockOf(std::thread& thread)
{
    clockid_t clock{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0)
        return CLOCK_THREAD_CPUTIME_ID;
    return clock;
}

long long NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

// The clip as the simulated iPhone encodes live: parameter sets inside the key frames.
const TestMedia::ReplayClip& Clip()
{
    static TestMedia::ReplayClip clip = []
    {
        TestMedia::ReplayClip c;
        TestMedia::VideoOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.fps = kFps;
        options.globalHeader = false;
        options.gopSize = kFps / 2;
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

// The CPU clock of the last thread that called Note, readable from any thread while that one
// runs: which thread does which part of the road.
class ThreadClock
{
public:
    void Note()
    {
        clockid_t clock{};
        if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
            m_clock.store(clock);
    }
    double Seconds() const { return m_clock.load() == kNone ? 0 : ClockSeconds(m_clock.load()); }

private:
    static constexpr clockid_t kNone = CLOCK_REALTIME;
    std::atomic<clockid_t> m_clock{kNone};
};

// Notes the thread that decodes the sound.
class SoundTap : public FrameSinkBase
{
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool Push(AVFrame*) override
    {
        clock.Note();
        return true;
    }
    ThreadClock clock;
};

// Beside the picture cache: when each picture came out of the decoder, numbered as the phone
// counts (the drawn numbers repeat every clip length; the wraps are counted).
class ArrivalSink : public FrameSinkBase
{
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool Push(AVFrame* frame) override
    {
        const long long now = NowUs();
        const double cpu0 = ThreadCpuSeconds();
        const int number = TestMedia::ReadPictureNumber(frame);
        clock.Note();
        std::lock_guard<std::mutex> guard(m_lock);
        m_cpu += ThreadCpuSeconds() - cpu0;
        if (number < 0)
            return true;
        if (m_last >= 0 && number + kClipPictures / 2 < m_last)
            m_wraps += kClipPictures;
        m_last = number;
        m_arrived.emplace(m_wraps + number, now);
        return true;
    }
    std::map<long long, long long> Arrived()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_arrived;
    }
    ThreadClock clock; // the picture pump's
    // The CPU seconds this sink spent reading numbers so far.
    double Cpu()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_cpu;
    }

private:
    double m_cpu = 0;
    std::mutex m_lock;
    std::map<long long, long long> m_arrived;
    long long m_wraps = 0;
    int m_last = -1;
};

// One mirror window's worth of objects for one phone, with its render thread.
struct Mirror
{
    std::string key;
    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    ArrivalSink arrivals;
    FrameSinkAudioPlayer player;
    SoundTap sound;
    ThreadClock receive; // the library's thread for this phone
    vnsm_test::RecordingServerNotify notify;
    IOS::AirPlayPlayManager connection;
    std::atomic<bool> rendering{true};
    std::thread render;

    explicit Mirror(std::string phoneKey) : key(std::move(phoneKey))
    {
        videoDecoder.AddFrameSink(&cache);
        videoDecoder.AddFrameSink(&arrivals);
        audioDecoder.AddFrameSink(&player);
        audioDecoder.AddFrameSink(&sound);
        player.SetVolume(100);
        connection.VideoStream().AddSink(&videoDecoder);
        connection.AudioStream().AddSink(&audioDecoder);
        connection.SetServerNotify(&notify);
        render = std::thread(
            [this]
            {
                while (rendering)
                {
                    if (AVFrame* f = cache.TakeFrame())
                        av_frame_free(&f);
                    // The window's period at the phone's rate.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps));
                }
            });
    }
    ~Mirror()
    {
        connection.Stop();
        connection.WaitStop();
        rendering = false;
        render.join();
    }
};

// The iOS page: each phone gets the window prepared for its name.
class Page : public IOS::IAirPlayConnectNotify
{
public:
    explicit Page(std::vector<std::unique_ptr<Mirror>>& mirrors) : m_mirrors(mirrors) {}
    bool OnConnectRequest(int, const std::uint8_t*, int) override { return true; }
    IOS::AirPlayPlayManager* OnNewConnection(int, const std::wstring& name) override
    {
        for (auto& mirror : m_mirrors)
            if (Utf8ToWide(mirror->key) == name)
            {
                mirror->receive.Note();
                return &mirror->connection;
            }
        return nullptr;
    }
    void OnDisconnected(int) override {}

private:
    std::vector<std::unique_ptr<Mirror>>& m_mirrors;
};

// The baseline beside the road: the clip decoded at the phones' pace and the phones' sound
// decoded as it falls due, on a thread of its own on this process's cores.
class BareDecode
{
public:
    BareDecode() : m_thread([this] { Run(); }) {}
    ~BareDecode() { Stop(); }
    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // From now on the figures count.
    void Measure() { m_measuring.store(true); }
    double ThreadCpu() { return ClockSeconds(CpuClockOf(m_thread)); }
    void EndMeasure() { m_measuring.store(false); }

    std::vector<double> latencyMs;
    double videoCpu = 0; // CPU seconds of the measured pictures
    long long pictures = 0;
    double audioCpu = 0; // CPU seconds of the measured sound
    double soundSeconds = 0;

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "vnsm-bare");
        const TestMedia::ReplayClip& clip = Clip();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* video = avcodec_alloc_context3(codec);
        video->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(video, codec, nullptr);

        TestMedia::ToneOptions toneOptions; // as the phone's "lc" sound
        toneOptions.codec = TestMedia::AudioCodec::AAC;
        toneOptions.sampleRate = kSampleRate;
        toneOptions.channels = 2;
        auto tone = TestMedia::ToneGenerator::Create(toneOptions);
        std::vector<TestMedia::MediaPacket> sound;
        while (tone && sound.size() < static_cast<std::size_t>(kSampleRate / 1024 * 2))
            tone->EncodeNext(sound);
        AVCodecContext* audio = nullptr;
        if (tone)
        {
            AVCodecParameters* params = avcodec_parameters_alloc();
            tone->FillParameters(params, true);
            const AVCodec* aac = avcodec_find_decoder(params->codec_id);
            audio = avcodec_alloc_context3(aac);
            avcodec_parameters_to_context(audio, params);
            avcodec_open2(audio, aac, nullptr);
            avcodec_parameters_free(&params);
        }
        const int soundFrame = tone ? tone->FrameSize() : 1024;

        AVFrame* frame = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        const auto start = Clock::now();
        long long n = 0, s = 0;
        while (!m_stop.load())
        {
            const auto videoDue = start + std::chrono::microseconds(n * 1000000 / kFps);
            const auto soundDue = start + std::chrono::microseconds(s * soundFrame * 1000000LL / kSampleRate);
            const bool soundFirst = audio && !sound.empty() && soundDue < videoDue;
            std::this_thread::sleep_until(soundFirst ? soundDue : videoDue);
            const bool measuring = m_measuring.load();
            const double cpu0 = ThreadCpuSeconds();
            if (soundFirst)
            {
                sound[static_cast<std::size_t>(s) % sound.size()].ToAVPacket(pkt);
                avcodec_send_packet(audio, pkt);
                av_packet_unref(pkt);
                while (avcodec_receive_frame(audio, frame) == 0)
                    av_frame_unref(frame);
                if (measuring)
                {
                    audioCpu += ThreadCpuSeconds() - cpu0;
                    soundSeconds += static_cast<double>(soundFrame) / kSampleRate;
                }
                ++s;
                continue;
            }
            clip.pictures[static_cast<std::size_t>(n) % clip.pictures.size()].ToAVPacket(pkt);
            avcodec_send_packet(video, pkt);
            av_packet_unref(pkt);
            const bool got = avcodec_receive_frame(video, frame) == 0;
            av_frame_unref(frame);
            if (measuring)
            {
                videoCpu += ThreadCpuSeconds() - cpu0;
                ++pictures;
                if (got)
                    latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - videoDue).count());
            }
            ++n;
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_measuring{false};
    std::thread m_thread;
};

struct RoadFigures
{
    double p50Ms = 0, p99Ms = 0;
    long long sent = 0, lost = 0;
    double cpuPerPhone = 0, measureCpu = 0, renderCpu = 0, receiveCpu = 0, videoCpu = 0, soundCpu = 0, otherCpu = 0;
    double bareP50Ms = 0, bareP99Ms = 0, bareCpu = 0, bareSlicesCpu = 0;
    double firstOursMs = -1; // -1: a phone's first picture did not reach the cache
    bool ok = false;
};

RoadFigures RunRoad(int phones)
{
    RoadFigures figures;
    vnsm_test::SimDevices sim;
    sim.Write("trace", "");
    if (!Clip().Save(sim.PathOf("replay.video")))
        return figures;
    if (!g_cores.Phones().empty())
        sim.Write("cpus", g_cores.Phones());
    std::vector<std::unique_ptr<Mirror>> mirrors;
    for (int i = 0; i < phones; ++i)
        mirrors.push_back(std::make_unique<Mirror>("p" + std::to_string(i)));
    Page page(mirrors);
    IOS::AirPlayServerManager receiver;
    receiver.SetConnectNotify(&page);
    if (receiver.StartServer("bench", kWidth, kHeight, 5) != 0)
        return figures;

    std::vector<std::unique_ptr<CProcessEx>> senders;
    for (int i = 0; i < phones; ++i)
    {
        auto phone = std::make_unique<CProcessEx>();
        const std::wstring key = Utf8ToWide(mirrors[static_cast<std::size_t>(i)]->key);
        const std::vector<std::wstring> args = {L"airplay",
                                                L"key=" + key,
                                                L"name=" + key,
                                                L"audio=lc",
                                                L"width=" + std::to_wstring(kWidth),
                                                L"height=" + std::to_wstring(kHeight),
                                                L"fps=" + std::to_wstring(kFps),
                                                L"volume=100",
                                                L"seconds=" + std::to_wstring(kSeconds + 10)};
        if (phone->Start(QuoteCommandLineArg(Utf8ToWide(vnsm_test::BinProgram("fake-phone"))), args, true) != 0)
            return figures;
        senders.push_back(std::move(phone));
    }
    bool started = true;
    for (auto& m : mirrors)
        started = m->notify.WaitFor("started", 1, 30000) && started;
    if (!started)
        return figures;
    BareDecode bare;
    // Let the decoders settle on their first key frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    auto measureCpu = [&]
    {
        double sum = 0;
        for (auto& mirror : mirrors)
            sum += mirror->arrivals.Cpu();
        return sum;
    };
    // Render, receive, video, sound.
    auto partsCpu = [&]
    {
        std::array<double, 4> sum{};
        for (auto& mirror : mirrors)
        {
            sum[0] += ClockSeconds(CpuClockOf(mirror->render));
            sum[1] += mirror->receive.Seconds();
            sum[2] += mirror->arrivals.clock.Seconds();
            sum[3] += mirror->sound.clock.Seconds();
        }
        return sum;
    };
    bare.Measure();
    const double bareStart = bare.ThreadCpu();
    const double measureStart = measureCpu();
    const auto partsStart = partsCpu();
    const double cpuStart = SelfCpuMs() / 1e3;
    const auto wallStart = Clock::now();
    const long long windowStart = NowUs();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const long long windowEnd = NowUs();
    bare.EndMeasure();
    const double cpu = SelfCpuMs() / 1e3 - cpuStart;
    const double bareWhole = bare.ThreadCpu() - bareStart;
    const double measure = measureCpu() - measureStart;
    const auto partsEnd = partsCpu();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    // Late pictures of the window are still on their way: give them a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bare.Stop();
    figures.cpuPerPhone = (cpu - bareWhole - measure) / wall / phones;
    figures.measureCpu = measure / wall / phones;
    figures.renderCpu = (partsEnd[0] - partsStart[0]) / wall / phones;
    figures.receiveCpu = (partsEnd[1] - partsStart[1]) / wall / phones;
    // The pump also ran the bench's stamping.
    figures.videoCpu = (partsEnd[2] - partsStart[2] - measure) / wall / phones;
    figures.soundCpu = (partsEnd[3] - partsStart[3]) / wall / phones;
    figures.otherCpu =
        figures.cpuPerPhone - figures.renderCpu - figures.receiveCpu - figures.videoCpu - figures.soundCpu;
    figures.bareCpu = bareWhole / wall;
    const double bareVideoAt60 = bare.pictures > 0 ? bare.videoCpu / static_cast<double>(bare.pictures) * kFps : 0;
    const double bareAudioPerSecond = bare.soundSeconds > 0 ? bare.audioCpu / bare.soundSeconds : 0;
    figures.bareSlicesCpu = bareVideoAt60 + bareAudioPerSecond;
    figures.bareP50Ms = Percentile(bare.latencyMs, 50);
    figures.bareP99Ms = Percentile(bare.latencyMs, 99);

    std::vector<double> latencies;
    bool firstOfEach = true;
    double firstOursMs = 0;
    for (auto& mirror : mirrors)
    {
        const auto arrived = mirror->arrivals.Arrived();
        // The phone's log starts with its first picture.
        const auto lines = sim.Lines("frames." + mirror->key + ".log");
        long long firstNumber = 0, firstSentUs = 0;
        const auto first =
            lines.empty() || std::sscanf(lines.front().c_str(), "%lld %lld", &firstNumber, &firstSentUs) != 2
                ? arrived.end()
                : arrived.find(firstNumber);
        if (first == arrived.end())
            firstOfEach = false;
        else
            firstOursMs = std::max(firstOursMs, static_cast<double>(first->second - firstSentUs) / 1000.0);
        for (const auto& line : lines)
        {
            long long number = 0;
            long long sentUs = 0;
            if (std::sscanf(line.c_str(), "%lld %lld", &number, &sentUs) != 2 || sentUs < windowStart ||
                sentUs > windowEnd)
                continue;
            ++figures.sent;
            const auto it = arrived.find(number);
            if (it == arrived.end())
                ++figures.lost;
            else
                latencies.push_back(static_cast<double>(it->second - sentUs) / 1000.0);
        }
    }
    receiver.StopServerAsync();
    while (!receiver.IsStopFinished(100))
    {
    }
    mirrors.clear();
    for (auto& s : senders)
    {
        DWORD code = 0;
        if (!s->WaitTimeout(10000, &code))
            s->Terminate();
    }
    if (firstOfEach)
        figures.firstOursMs = firstOursMs;
    if (latencies.empty())
        return figures;
    figures.p50Ms = Percentile(latencies, 50);
    figures.p99Ms = Percentile(latencies, 99);
    figures.ok = true;
    return figures;
}

void BM_AirPlayRoad1080p60(benchmark::State& state)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestMedia::QuietFFmpegLog();
    const int phones = static_cast<int>(state.range(0));
    RoadFigures f;
    for (auto _ : state)
    {
        f = RunRoad(phones);
        if (!f.ok)
        {
            state.SkipWithError("the road did not run");
            return;
        }
    }
    state.counters["latency_p50_ms"] = f.p50Ms;
    state.counters["latency_p99_ms"] = f.p99Ms;
    state.counters["bare_p50_ms"] = f.bareP50Ms;
    state.counters["bare_p99_ms"] = f.bareP99Ms;
    state.counters["p50_over_bare_ms"] = f.p50Ms - f.bareP50Ms;
    state.counters["p99_over_bare_ms"] = f.p99Ms - f.bareP99Ms;
    state.counters["sent"] = static_cast<double>(f.sent);
    state.counters["lost"] = static_cast<double>(f.lost);
    state.counters["cpu_per_phone"] = f.cpuPerPhone;
    state.counters["receive_cpu"] = f.receiveCpu;
    state.counters["video_cpu"] = f.videoCpu;
    state.counters["sound_cpu"] = f.soundCpu;
    state.counters["render_cpu"] = f.renderCpu;
    state.counters["other_cpu"] = f.otherCpu;
    state.counters["measure_cpu"] = f.measureCpu;
    state.counters["bare_cpu"] = f.bareCpu;
    state.counters["bare_slices_cpu"] = f.bareSlicesCpu;
    if (f.bareCpu > 0)
        state.counters["cpu_vs_bare"] = f.cpuPerPhone / f.bareCpu;
    state.counters["first_ours_ms"] = f.firstOursMs;
    const std::string what =
        "AirPlay road, " + std::to_string(phones) + (phones == 1 ? " phone: " : " phones: ");
    BenchFigure(what + "ours in the first picture (written -> in the cache)", phones == 1 ? "<= 50 ms" : "-",
                f.firstOursMs, 1, "ms");
    if (f.bareCpu > 0)
        BenchFigure(what + "CPU per phone / the paced decode beside it", "no worse than 1.08-1.29",
                    f.cpuPerPhone / f.bareCpu, 2, "x");
    BenchFigure(what + "latency p99 over the paced decode's", "-", f.p99Ms - f.bareP99Ms, 1, "ms");
    BenchFigure(what + "pictures lost", "-", static_cast<double>(f.lost), 0, "of " + std::to_string(f.sent));
}
BENCHMARK(BM_AirPlayRoad1080p60)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Every thread this process starts inherits its cores; the phones move themselves to theirs.
    if (!g_cores.Apply(true))
        return 1;
    std::printf("%s\n", g_cores.Describe().c_str());
    TestMedia::QuietFFmpegLog();
    Clip(); // encoded once, before anything is measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
