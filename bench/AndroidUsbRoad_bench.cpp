// The whole Android-over-USB road at 1080p60, through the simulated adb and phones (child
// processes that encode live): adb, launcher, tunnel, connection, decoders, picture cache and
// sound output, with one phone and with five at once. Per run:
//   latency_p50_ms / latency_p99_ms  from the phone writing a picture to that picture entering
//                                    the picture cache (both on the machine's monotonic clock)
//   lost                             pictures the phone sent that never reached the cache
//   cpu_per_phone                    this process's CPU time (the phones are other processes)
//                                    per mirrored phone, as a share of one core
// and the same figures as ratios against FFmpeg decoding the same stream alone in this process
// (the decode time of one picture; the CPU that decoding 60 pictures a second takes).
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/USBServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/RecordingUsbNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestEvent.h"
#include "tests/support/VideoGenerator.h"
#include "utility/TextConv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// One mirror window's worth of objects for one phone.
struct Mirror
{
    std::wstring serial;
    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    ArrivalSink arrivals;
    FrameSinkAudioPlayer player;
    vnsm_test::RecordingServerNotify notify;
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    Android::AndroidPlayManager connection{false, keys, clipboard};
    vnsm_test::RecordingUsbNotify window;
    Android::USBServerManager launcher;
    std::atomic<bool> rendering{true};
    std::thread render;

    explicit Mirror(std::wstring s, const std::string& serverFile) : serial(std::move(s))
    {
        videoDecoder.AddFrameSink(&cache);
        videoDecoder.AddFrameSink(&arrivals);
        audioDecoder.AddFrameSink(&player);
        player.SetVolume(100);
        connection.VideoStream().AddSink(&videoDecoder);
        connection.AudioStream().AddSink(&audioDecoder);
        connection.SetServerNotify(&notify);
        connection.Start(true);
        window.handOver = [this](CTcpSocket v, CTcpSocket a, CTcpSocket c)
        { connection.SetSockets(v, a, c); };
        Android::UsbLaunchSettings settings;
        settings.serverFile = Utf8ToWide(serverFile);
        launcher.SetSettings(settings);
        launcher.Options().max_size = L"1920";
        launcher.SetUsbNotify(&window);
        // The play window's render thread takes each newest picture.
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
        launcher.Stop();
        connection.Stop();
        connection.WaitStop();
        rendering = false;
        render.join();
    }
};

struct RoadFigures
{
    double p50Ms = 0, p99Ms = 0;
    long long sent = 0, lost = 0;
    double cpuPerPhone = 0;
    bool ok = false;
};

RoadFigures RunRoad(int phones)
{
    RoadFigures figures;
    TempHome home;
    vnsm_test::SimDevices sim;
    std::string devices;
    for (int i = 1; i <= phones; ++i)
        devices += "FAKE000" + std::to_string(i) + "\tdevice\n";
    sim.Write("devices.txt", devices);
    sim.Write("screen", std::to_string(kHeight) + "x" + std::to_string(kWidth)); // portrait, as phones are
    sim.Write("fps", std::to_string(kFps));
    sim.Write("trace", "");
    const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server");

    std::vector<std::unique_ptr<Mirror>> mirrors;
    for (int i = 1; i <= phones; ++i)
        mirrors.push_back(std::make_unique<Mirror>(L"FAKE000" + std::to_wstring(i), serverFile));
    for (auto& m : mirrors)
        m->launcher.Start(m->serial, m->serial);
    for (auto& m : mirrors)
        if (!m->notify.WaitFor("started", 1, 30000))
            return figures;

    const double cpuStart = CpuSeconds();
    const auto wallStart = Clock::now();
    const long long windowStart = NowUs();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const long long windowEnd = NowUs();
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    figures.cpuPerPhone = cpu / wall / phones;
    // Late pictures of the window are still on their way: give them a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> latencies;
    for (auto& m : mirrors)
    {
        const auto arrived = m->arrivals.Arrived();
        for (const auto& line : sim.Lines("frames." + WideToUtf8(m->serial) + ".log"))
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
    mirrors.clear();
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

// FFmpeg alone on the same kind of stream: the phone's encoder settings, decoded in-process.
const BareFigures& Bare()
{
    static BareFigures bare = []
    {
        BareFigures b;
        TestMedia::VideoOptions options;
        options.width = kHeight;
        options.height = kWidth;
        options.fps = kFps;
        options.gopSize = kFps * 2;
        auto gen = TestMedia::VideoGenerator::Create(options);
        if (!gen)
            return b;
        AVCodecParameters* params = avcodec_parameters_alloc();
        gen->FillParameters(params, false);
        std::vector<TestMedia::MediaPacket> packets{gen->ConfigPacket()};
        for (auto& p : gen->EncodeAll(kFps * 2))
            packets.push_back(std::move(p));
        const AVCodec* codec = avcodec_find_decoder(params->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, params);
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
        avcodec_parameters_free(&params);
        return b;
    }();
    return bare;
}

void BM_AndroidUsbRoad1080p60(benchmark::State& state)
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
    state.counters["bare_decode_ms"] = bare.msPerPicture;
    state.counters["bare_cpu_at_60"] = bare.cpuAt60;
    if (bare.msPerPicture > 0)
        state.counters["latency_p50_vs_decode"] = f.p50Ms / bare.msPerPicture;
    if (bare.cpuAt60 > 0)
        state.counters["cpu_vs_bare_decode"] = f.cpuPerPhone / bare.cpuAt60;
}
BENCHMARK(BM_AndroidUsbRoad1080p60)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
