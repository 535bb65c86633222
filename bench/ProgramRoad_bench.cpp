// The whole program (this build's VNScreenMirroring, a process of its own on a private Xvfb) with
// simulated phones at 1080p60 that replay one H.264 clip encoded before the run, driven through
// its automation socket as the device road's gui test drives it.
//
// Figures:
//   ttfp_ms                 the Connect press to the first picture shown (the row's button turns
//                           to "Disconnect" as the window shows the mirror page), for the first
//                           phone alone; ttfp_mean_ms over all five phones
//   progress_hold_ms        the part of it that the launcher spends holding its first three
//                           progress steps on screen (3 x 300 ms, a fixed pause; the last step
//                           goes on at once)
//   ttfp_without_hold_ms    ttfp_ms minus that hold: what the road itself takes
//   ttfp_phone_ms           the press to the phone sending its first picture (first phone)
//   idle_cpu                the program's CPU (share of one core) with its main window open
//                           and no phone connected
//   cpu_5_phones            the program's CPU (all its threads; the phones are other processes)
//                           with five phones mirroring, over a steady window
//   cpu_vs_bare             cpu_5_phones / (5 x (bare video CPU + bare audio CPU)): the bare
//                           figures are FFmpeg alone in this process, in the same run, decoding
//                           the same clip at the phone's pace and the same raw sound
//   fps_per_phone           pictures each phone sent per second in the window (a program that
//                           falls behind slows the phones: its sockets fill)
//   cpu_per_picture_vs_bare the program's CPU per picture delivered against the bare decode's
//                           per picture
//   close_5_phones_ms       the close confirmed with five windows open to the program's end
//   shown_per_s_min / _max  pictures each mirror window showed per second in the steady window
//                           (the fewest and the most of the five; each is also printed)
// The program starts as on a machine set up by its installer: the Bonjour service runs and the
// program's firewall rules are in place, so it asks nothing at start-up. It runs on the cores
// the bench was started on (or VNSM_BENCH_CPUS), the phones on VNSM_BENCH_PHONE_CPUS if given.
#include "bench/BenchCores.h"
#include "bench/BenchFigure.h"
#include "bench/BenchProcess.h"
#include "bench/BenchProgramRun.h"
#include "mirror/media/FFmpeg.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/ReplayClip.h"
#include "tests/support/ToneGenerator.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <time.h>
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
constexpr int kPhones = 5;
constexpr int kWindowSeconds = 5;
constexpr int kAudioPacketSamples = 960;
constexpr double kProgressHoldMs = 3 * 300; // the last of the four steps is not held

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long long MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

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

AVCodecContext* OpenDecoder(const AVCodecParameters* params)
{
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, params) < 0)
    {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        avcodec_free_context(&ctx);
    return ctx;
}

struct Bare
{
    double videoCpuAt60 = 0; // share of one core to decode 60 pictures a second
    double audioCpu = 0;     // share of one core to decode the sound as it comes
    bool ok = false;
};

// FFmpeg alone on this thread: the clip at the phone's pace (after one warming pass), then a
// minute of the phone's raw sound.
Bare MeasureBare()
{
    Bare bare;
    const TestMedia::ReplayClip& clip = Clip();
    AVCodecParameters* params = avcodec_parameters_alloc();
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = AV_CODEC_ID_H264;
    params->format = AV_PIX_FMT_YUV420P;
    params->width = clip.width;
    params->height = clip.height;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    int decoded = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        AVCodecContext* ctx = OpenDecoder(params);
        if (!ctx)
            break;
        clip.config.ToAVPacket(pkt);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        decoded = 0;
        for (size_t i = 0; i < clip.pictures.size(); ++i)
        {
            if (pass == 1)
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / kFps));
            clip.pictures[i].ToAVPacket(pkt);
            avcodec_send_packet(ctx, pkt);
            if (avcodec_receive_frame(ctx, frame) == 0)
                ++decoded;
            av_packet_unref(pkt);
            av_frame_unref(frame);
        }
        if (pass == 1 && decoded > 0)
            bare.videoCpuAt60 = (ThreadCpuSeconds() - cpuStart) / decoded * kFps;
        avcodec_free_context(&ctx);
    }
    avcodec_parameters_free(&params);

    constexpr int kSoundSeconds = 60;
    TestMedia::ToneOptions tone; // raw, as the phone sends it
    tone.sampleRate = 48000;
    tone.channels = 2;
    tone.pcmFrameSize = kAudioPacketSamples;
    auto generator = TestMedia::ToneGenerator::Create(tone);
    const auto sound = generator ? generator->EncodeAll(48000LL * kSoundSeconds) : std::vector<TestMedia::MediaPacket>{};
    AVCodecParameters* audioParams = avcodec_parameters_alloc();
    audioParams->codec_type = AVMEDIA_TYPE_AUDIO;
    audioParams->codec_id = AV_CODEC_ID_PCM_S16LE;
    audioParams->sample_rate = 48000;
    audioParams->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    audioParams->format = AV_SAMPLE_FMT_S16;
    if (AVCodecContext* ctx = OpenDecoder(audioParams))
    {
        const double cpuStart = ThreadCpuSeconds();
        for (const auto& p : sound)
        {
            p.ToAVPacket(pkt);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0)
                av_frame_unref(frame);
        }
        bare.audioCpu = (ThreadCpuSeconds() - cpuStart) / kSoundSeconds;
        avcodec_free_context(&ctx);
    }
    avcodec_parameters_free(&audioParams);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    bare.ok = decoded > 0 && !sound.empty();
    return bare;
}

// The program with the figures this bench takes of it beside the road's own.
class ProgramRun : public bench::ProgramRun
{
public:
    bool Start(std::string& error)
    {
        bench::ProgramRunOptions options;
        options.name = "programroad";
        options.phones = kPhones;
        options.width = kShort;
        options.height = kLong;
        options.fps = kFps;
        options.clip = &Clip();
        options.phoneCpus = g_cores.Phones();
        return bench::ProgramRun::Start(options, error);
    }
    // Presses the row's Connect and waits for the first picture shown; the time it took (ms),
    // or -1.
    double Connect(int row, long long* pressedUs)
    {
        *pressedUs = MonotonicUs();
        const auto pressed = Clock::now();
        if (!bench::ProgramRun::Connect(row, std::chrono::milliseconds(2)))
            return -1;
        return std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    }
    // Closes the main window and confirms; the time from the confirmation to the program's end
    // (ms), or -1.
    double Close()
    {
        Ask(R"({"cmd":"click","name":"btn_close","window":"Selvarinth Screen Mirroring"})");
        if (!bench::Until([&] { return Get("btn_ok")["visible"].asBool(); }, std::chrono::seconds(30)))
            return -1;
        const auto confirmed = Clock::now();
        Ask(R"({"cmd":"click","name":"btn_ok"})");
        DWORD code = 0;
        if (!program.WaitTimeout(120000, &code))
            return -1;
        running = false;
        return std::chrono::duration<double, std::milli>(Clock::now() - confirmed).count();
    }
    // The pictures each host window has shown so far, by window (title and handle).
    std::map<std::string, long long> Shown()
    {
        std::map<std::string, long long> shown;
        const Json::Value list = Ask(R"({"cmd":"list"})");
        for (const auto& w : list["windows"])
            shown[w["title"].asString() + " " + w["hwnd"].asString()] = w["pictures"].asInt64();
        return shown;
    }
    // Pictures the phone has sent: (count, monotonic µs of the first).
    std::pair<size_t, long long> Sent(int phone)
    {
        const auto lines = SentLines(phone);
        long long first = 0;
        if (!lines.empty())
        {
            std::istringstream l(lines.front());
            int number = 0;
            l >> number >> first;
        }
        return {lines.size(), first};
    }
};

void BM_ProgramRoad1080p60(benchmark::State& state)
{
    TestMedia::QuietFFmpegLog();
    const Bare bare = MeasureBare(); // in the same run as the program
    if (!bare.ok)
    {
        state.SkipWithError("the bare decode did not run");
        return;
    }
    auto& c = state.counters;
    for (auto _ : state)
    {
        ProgramRun run;
        std::string error;
        if (!run.Start(error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        // The idle program: its main window on the device list.
        const double idleStart = ProcessCpuMs(run.Pid()) / 1e3;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        c["idle_cpu"] = (ProcessCpuMs(run.Pid()) / 1e3 - idleStart) / 2;

        double ttfpSum = 0;
        for (int phone = 1; phone <= kPhones; ++phone)
        {
            long long pressedUs = 0;
            const double ms = run.Connect(phone - 1, &pressedUs);
            if (ms < 0)
            {
                state.SkipWithError("a phone's first picture did not show");
                return;
            }
            ttfpSum += ms;
            if (phone == 1)
            {
                // Its window shows the phone's pictures, beside the main window.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                c["resident_1_phone_mb"] = static_cast<double>(ProcessRssKb(run.Pid())) / 1024;
                c["ttfp_ms"] = ms;
                c["progress_hold_ms"] = kProgressHoldMs;
                c["ttfp_without_hold_ms"] = ms - kProgressHoldMs;
                c["ttfp_phone_ms"] = static_cast<double>(run.Sent(1).second - pressedUs) / 1000;
            }
        }
        c["ttfp_mean_ms"] = ttfpSum / kPhones;
        BenchFigure("program: Connect to the first picture shown, first phone, less the progress hold", "-",
                    c["ttfp_without_hold_ms"], 0, "ms");
        BenchFigure("program, 1 phone mirrored: resident memory (main window and mirror window)", "-",
                    c["resident_1_phone_mb"], 0, "MB");

        // A second for every phone to settle, then the window.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        size_t sentBefore = 0, sentAfter = 0;
        for (int phone = 1; phone <= kPhones; ++phone)
            sentBefore += run.Sent(phone).first;
        const auto shownBefore = run.Shown();
        const double cpuStart = ProcessCpuMs(run.Pid()) / 1e3;
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = (ProcessCpuMs(run.Pid()) / 1e3 - cpuStart) / wall;
        const auto shownAfter = run.Shown();
        for (int phone = 1; phone <= kPhones; ++phone)
            sentAfter += run.Sent(phone).first;
        // The mirror windows: those that showed pictures during the window.
        std::vector<double> perWindow;
        for (const auto& [window, pictures] : shownAfter)
        {
            const auto before = shownBefore.find(window);
            const long long shown = pictures - (before == shownBefore.end() ? 0 : before->second);
            if (shown <= 0)
                continue;
            perWindow.push_back(static_cast<double>(shown) / wall);
            std::printf("window %s: %lld pictures shown, %.1f a second\n", window.c_str(), shown,
                        perWindow.back());
        }
        if (perWindow.size() != kPhones)
        {
            state.SkipWithError("not every phone's window showed pictures");
            return;
        }
        c["cpu_5_phones"] = cpu;
        c["cpu_vs_bare"] = cpu / (kPhones * (bare.videoCpuAt60 + bare.audioCpu));
        const double fps = static_cast<double>(sentAfter - sentBefore) / kPhones / wall;
        c["fps_per_phone"] = fps;
        c["shown_per_s_min"] = *std::min_element(perWindow.begin(), perWindow.end());
        c["shown_per_s_max"] = *std::max_element(perWindow.begin(), perWindow.end());
        BenchFigure("program, 5 phones: pictures shown per second, the slowest window", std::to_string(kFps),
                    c["shown_per_s_min"], 1);
        BenchFigure("program, 5 phones: pictures each phone sent per second", std::to_string(kFps), fps, 1);
        BenchFigure("program, 5 phones: CPU / the bare decodes", "-", c["cpu_vs_bare"], 2, "x");
        // Per picture delivered: a program that cannot keep up slows the phones down (the
        // sockets fill), which the figure at 60 a second would hide.
        if (fps > 0)
            c["cpu_per_picture_vs_bare"] = (cpu / (kPhones * fps)) / (bare.videoCpuAt60 / kFps);

        // Closing with the five windows open, as the user does: the question, then the end.
        const double closeMs = run.Close();
        if (closeMs < 0)
        {
            state.SkipWithError("the program did not end");
            return;
        }
        c["close_5_phones_ms"] = closeMs;
    }
    c["bare_video_cpu"] = bare.videoCpuAt60;
    c["bare_audio_cpu"] = bare.audioCpu;
}
BENCHMARK(BM_ProgramRoad1080p60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    if (!g_cores.Apply(false))
        return 1;
    std::printf("%s\n", g_cores.Describe().c_str());
    TestMedia::QuietFFmpegLog();
    Clip(); // encoded once, before anything is measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
