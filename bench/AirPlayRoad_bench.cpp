// The whole iPhone-over-AirPlay road at 1080p60, through simulated iPhones (child processes
// that encode live) and the stand-in AirPlay library: receiver, connection objects, queues,
// decoders, picture cache and sound output, with one iPhone and with five at once. Per run:
//   latency_p50_ms / latency_p99_ms  from the phone writing a picture to that picture entering
//                                    the picture cache (both on the machine's monotonic clock)
//   lost                             pictures the phone sent that never reached the cache
//   cpu_per_phone                    this process's CPU time (the phones are other processes)
//                                    per mirrored phone, as a share of one core
//   blocked_ms_per_s                 time the library's thread spent inside OnVideoData per
//                                    second and phone (it waits there while the queue is full)
// and the same figures as ratios against FFmpeg decoding the same stream alone in this process
// (the decode time of one picture; the CPU that decoding 60 pictures a second takes).
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/VideoGenerator.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kSeconds = 4;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long long NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Beside the picture cache: when each numbered picture came out of the decoder.
class ArrivalSink : public FrameSinkBase
{
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool Push(AVFrame* frame) override
    {
        const long long now = NowUs();
        const int number = TestMedia::ReadPictureNumber(frame);
        std::lock_guard<std::mutex> guard(m_lock);
        if (number >= 0)
            m_arrived.emplace(number, now);
        return true;
    }
    std::map<int, long long> Arrived()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_arrived;
    }

private:
    std::mutex m_lock;
    std::map<int, long long> m_arrived;
};

// One mirror window's worth of objects for one phone, with its render thread.
struct Mirror
{
    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    ArrivalSink arrivals;
    FrameSinkAudioPlayer player;
    vnsm_test::RecordingServerNotify notify;
    IOS::AirPlayPlayManager connection;
    std::atomic<bool> rendering{true};
    std::thread render;

    Mirror()
    {
        videoDecoder.AddFrameSink(&cache);
        videoDecoder.AddFrameSink(&arrivals);
        audioDecoder.AddFrameSink(&player);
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
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps / 2));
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

// The iOS page: every phone gets the next prepared window.
class Page : public IOS::IAirPlayConnectNotify
{
public:
    explicit Page(std::vector<std::unique_ptr<Mirror>>& mirrors) : m_mirrors(mirrors) {}
    bool OnConnectRequest(int, const std::uint8_t*, int) override { return true; }
    IOS::AirPlayPlayManager* OnNewConnection(int, const std::wstring&) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_next < m_mirrors.size() ? &m_mirrors[m_next++]->connection : nullptr;
    }
    void OnDisconnected(int) override {}

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<Mirror>>& m_mirrors;
    std::size_t m_next = 0;
};

// The receiver, timing the library's thread inside the picture callback.
class TimedReceiver : public IOS::AirPlayServerManager
{
public:
    void OnVideoData(int id, const std::uint8_t* data, int length, int flags, std::int64_t pts) override
    {
        const auto start = Clock::now();
        IOS::AirPlayServerManager::OnVideoData(id, data, length, flags, pts);
        blockedUs += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    }
    std::atomic<long long> blockedUs{0};
};

struct RoadFigures
{
    double p50Ms = 0, p99Ms = 0;
    long long sent = 0, lost = 0;
    double cpuPerPhone = 0;
    double blockedMsPerSecond = 0;
    bool ok = false;
};

RoadFigures RunRoad(int phones)
{
    RoadFigures figures;
    vnsm_test::SimDevices sim;
    sim.Write("trace", "");
    std::vector<std::unique_ptr<Mirror>> mirrors;
    for (int i = 0; i < phones; ++i)
        mirrors.push_back(std::make_unique<Mirror>());
    Page page(mirrors);
    TimedReceiver receiver;
    receiver.SetConnectNotify(&page);
    if (receiver.StartServer("bench", kWidth, kHeight, 5) != 0)
        return figures;

    std::vector<std::unique_ptr<CProcessEx>> senders;
    for (int i = 0; i < phones; ++i)
    {
        auto phone = std::make_unique<CProcessEx>();
        const std::vector<std::wstring> args = {L"airplay",
                                                L"key=p" + std::to_wstring(i),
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
    // Let the decoders settle on their first key frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const double cpuStart = CpuSeconds();
    const long long blockedStart = receiver.blockedUs;
    const auto wallStart = Clock::now();
    const long long windowStart = NowUs();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const long long windowEnd = NowUs();
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    figures.cpuPerPhone = cpu / wall / phones;
    figures.blockedMsPerSecond = static_cast<double>(receiver.blockedUs - blockedStart) / 1000.0 / wall / phones;
    // Late pictures of the window are still on their way: give them a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> latencies;
    for (int i = 0; i < phones; ++i)
    {
        const auto arrived = mirrors[static_cast<std::size_t>(i)]->arrivals.Arrived();
        for (const auto& line : sim.Lines("frames.p" + std::to_string(i) + ".log"))
        {
            int number = 0;
            long long sentUs = 0;
            if (std::sscanf(line.c_str(), "%d %lld", &number, &sentUs) != 2 || sentUs < windowStart ||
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
    if (latencies.empty())
        return figures;
    std::sort(latencies.begin(), latencies.end());
    figures.p50Ms = latencies[latencies.size() / 2];
    figures.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    figures.ok = true;
    return figures;
}

struct BareFigures
{
    double msPerPicture = 0; // wall time to decode one picture
    double cpuAt60 = 0;      // share of one core to decode 60 pictures a second
};

// FFmpeg alone on the same kind of stream: the phone's encoder settings (parameter sets in the
// key frames), decoded in-process.
const BareFigures& Bare()
{
    static BareFigures bare = []
    {
        BareFigures b;
        TestMedia::VideoOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.fps = kFps;
        options.globalHeader = false;
        options.gopSize = kFps / 2;
        auto gen = TestMedia::VideoGenerator::Create(options);
        if (!gen)
            return b;
        const auto packets = gen->EncodeAll(kFps * 2);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        int pictures = 0;
        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        for (const auto& p : packets)
        {
            p.ToAVPacket(pkt);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0)
            {
                ++pictures;
                av_frame_unref(frame);
            }
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        if (pictures > 0)
        {
            b.msPerPicture = wall * 1000.0 / pictures;
            b.cpuAt60 = cpu / pictures * kFps;
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        return b;
    }();
    return bare;
}

void BM_AirPlayRoad1080p60(benchmark::State& state)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestMedia::QuietFFmpegLog();
    const int phones = static_cast<int>(state.range(0));
    const BareFigures& bare = Bare();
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
    state.counters["sent"] = static_cast<double>(f.sent);
    state.counters["lost"] = static_cast<double>(f.lost);
    state.counters["cpu_per_phone"] = f.cpuPerPhone;
    state.counters["blocked_ms_per_s"] = f.blockedMsPerSecond;
    state.counters["bare_decode_ms"] = bare.msPerPicture;
    state.counters["bare_cpu_at_60"] = bare.cpuAt60;
    if (bare.msPerPicture > 0)
        state.counters["latency_p50_vs_decode"] = f.p50Ms / bare.msPerPicture;
    if (bare.cpuAt60 > 0)
        state.counters["cpu_vs_bare_decode"] = f.cpuPerPhone / bare.cpuAt60;
}
BENCHMARK(BM_AirPlayRoad1080p60)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
