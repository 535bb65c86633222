// A recording of 1920 x 1080 at 30 fps from pre-decoded pictures, on two cores (BenchCores:
// VNSM_BENCH_CPUS, or 0-1 of a whole machine, or the cores it was started on), next to FFmpeg's
// libx264 encoding the same pictures with the recorder's options alone. The two run in turn
// (alone, recorder, alone, recorder, ...) so both see the machine's load of the same moments,
// and the figure is the median of the pairs' ratios. Both counts end at the same point, the
// encoder's flush included:
//   realtime        pictures in the file / ticks from start to stop (the recorder cannot go
//                   beyond real time)
//   ffmpeg_realtime pictures encoded back to back, flush included / (30 x the time it took)
//   ratio           realtime / min(1, ffmpeg_realtime), per pair; the median is printed
//   dropped / late  ticks the recorder's queue was full for / ticks that passed before its
//                   ticker woke; skipped_after_1s: gaps in the file after its first second
//   work p50/p99/max the video worker's time per picture (filter, encoder, write), in ms
//   length          file duration / time recorded (the other containers too)
// Then one paced mp4 recording with the CPU of each thread group, as shares of one core:
// encoder (libx264's threads), worker (the video worker with its filter), ticker, audio.
// Each pair also feeds libx264 alone the same pictures at 30 fps, as the recorder is fed:
//   cpu_vs_x264     the recorder's CPU while recording (every thread but the simulated device's)
//                   / that paced encoder's, per pair; the median is printed
// VNSM_BENCH_SECONDS sets a recording's length (20), VNSM_BENCH_PAIRS the pairs (3).
#include "bench/BenchCores.h"
#include "bench/BenchFigure.h"
#include "bench/BenchProcess.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/record/EnCoderManager.h"
#include "mirror/record/EnCoderOption.h"
#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MediaCache.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/RecordFrames.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScratchDir.h"

extern "C"
{
#include <libavutil/opt.h>
}

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 60; // two seconds of distinct pictures, shown in a loop

double Seconds()
{
    const char* text = std::getenv("VNSM_BENCH_SECONDS");
    return text ? std::atof(text) : 20.0;
}

int Pairs()
{
    const char* text = std::getenv("VNSM_BENCH_PAIRS");
    return text ? std::max(1, std::atoi(text)) : 3;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const std::vector<AVFrame*>& Pictures()
{
    static const std::vector<AVFrame*> pictures = []
    {
        std::vector<AVFrame*> made;
        for (int i = 0; i < kPictures; ++i)
        {
            AVFrame* picture = vnsm_test::MakeYuvPicture(kWidth, kHeight);
            TestMedia::DrawNumberedPicture(picture, i);
            made.push_back(picture);
        }
        return made;
    }();
    return pictures;
}

// The encoder the recorder opens for a 1080p mp4, copied from its context so both encode with
// exactly the same settings.
AVCodecContext* OpenLikeTheRecorder(const AVCodecContext* recorder, const AVDictionary* options)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = recorder->width;
    context->height = recorder->height;
    context->pix_fmt = recorder->pix_fmt;
    context->time_base = recorder->time_base;
    context->framerate = recorder->framerate;
    context->gop_size = recorder->gop_size;
    context->max_b_frames = recorder->max_b_frames;
    context->qcompress = recorder->qcompress;
    context->bit_rate = recorder->bit_rate;
    context->thread_count = recorder->thread_count;
    context->flags = recorder->flags;
    AVDictionary* copy = nullptr;
    av_dict_copy(&copy, options, 0);
    const int opened = avcodec_open2(context, codec, &copy);
    av_dict_free(&copy);
    if (opened < 0)
        avcodec_free_context(&context);
    return context;
}

// Real-time factor of libx264 alone: `seconds` of consecutive pictures as fast as it goes,
// flush included.
double FfmpegAlone(const AVCodecContext* recorder, const AVDictionary* options, double seconds)
{
    AVCodecContext* context = OpenLikeTheRecorder(recorder, options);
    if (!context)
        return 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int frames = static_cast<int>(seconds * 30);
    int written = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i <= frames; ++i)
    {
        if (i < frames)
        {
            av_frame_ref(frame, Pictures()[i % kPictures]);
            frame->pts = i;
            avcodec_send_frame(context, frame);
            av_frame_unref(frame);
        }
        else
            avcodec_send_frame(context, nullptr);
        while (avcodec_receive_packet(context, packet) == 0)
        {
            ++written;
            av_packet_unref(packet);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return written / 30.0 / elapsed;
}

// libx264 alone fed the pictures at 30 fps for `seconds`, as the recorder is fed: the process's
// CPU over that time as a share of one core (the flush after it left out, as in the recorder's).
double FfmpegAlonePacedCpu(const AVCodecContext* recorder, const AVDictionary* options, double seconds)
{
    AVCodecContext* context = OpenLikeTheRecorder(recorder, options);
    if (!context)
        return 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int frames = static_cast<int>(seconds * 30);
    const double cpuStart = SelfCpuMs() / 1e3;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / 30));
        av_frame_ref(frame, Pictures()[i % kPictures]);
        frame->pts = i;
        avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        while (avcodec_receive_packet(context, packet) == 0)
            av_packet_unref(packet);
    }
    std::this_thread::sleep_until(start + std::chrono::microseconds(frames * 1000000LL / 30));
    const double cpu = SelfCpuMs() / 1e3 - cpuStart;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    avcodec_send_frame(context, nullptr);
    while (avcodec_receive_packet(context, packet) == 0)
        av_packet_unref(packet);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return cpu / elapsed;
}

// CPU seconds of this process's threads, summed by thread name.
std::map<std::string, double> ThreadCpu()
{
    std::map<std::string, double> cpu;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return cpu;
    while (dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i)
        {
            if (i == 14)
                utime = std::atof(field.c_str());
            if (i == 15)
                stime = std::atof(field.c_str());
        }
        cpu[name] += (utime + stime) / tick;
    }
    closedir(tasks);
    return cpu;
}

// The simulated device: a new picture every thirtieth of a second and a tone, as decoders push.
class Device
{
public:
    explicit Device(MediaCache& cache) : m_cache(cache), m_thread([this] { Run(); })
    {
        for (;;)
        {
            AVFrame* first = cache.GetVideoFrame();
            const bool shown = first != nullptr;
            av_frame_free(&first);
            if (shown)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Device()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "device");
        const auto start = std::chrono::steady_clock::now();
        long long pictures = 0, samples = 0;
        while (!m_stop.load())
        {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
            if (pictures * 1000000 / 30 <= elapsed)
                m_cache.GetVideoSink()->Push(Pictures()[pictures++ % kPictures]);
            while (samples * 1000000 / 48000 <= elapsed)
            {
                AVFrame* sound = vnsm_test::MakeToneFrame(48000, 2, 960, samples);
                m_cache.GetAudioSink()->Push(sound);
                av_frame_free(&sound);
                samples += 960;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    MediaCache& m_cache;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct RecordingFigures
{
    bool ok = false;
    double realTime = 0; // pictures in the file / ticks from start to stop
    double length = 0;   // file duration / seconds recorded
    long long skippedAfterFirstSecond = 0;
    VideoEnCodeMission::TickCounts ticks;
    std::map<std::string, double> cpu; // shares of one core by thread group, while recording
};

RecordingFigures Record(const char* extension, double seconds)
{
    RecordingFigures figures;
    ScratchDir dir;
    const std::string path = (dir.Path() / (std::string("VID.") + extension)).string();
    MediaCache cache;
    cache.Init();
    Device device(cache);

    vnsm_test::ResultWaiter result;
    EnCoderManager job(&cache);
    job.SetResultNotify(&result);
    EnCoderOption options;
    // libx264 starts its threads on the thread that opens it: name them apart from ours.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_setname_np(pthread_self(), "x264");
    const int set = job.InitEnCoder(path, &options);
    pthread_setname_np(pthread_self(), name);
    if (set != 0)
        return figures;
    const auto cpuStart = ThreadCpu();
    const auto start = std::chrono::steady_clock::now();
    job.StartWork();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    job.StopWork();
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto cpuEnd = ThreadCpu();
    result.Wait(std::chrono::seconds(600));
    for (const auto& [thread, end] : cpuEnd)
    {
        const auto before = cpuStart.find(thread);
        const double used = end - (before == cpuStart.end() ? 0 : before->second);
        std::string group = "other";
        if (thread == "x264")
            group = "encoder";
        else if (thread == "rec-video")
            group = "worker";
        else if (thread == "rec-ticker")
            group = "ticker";
        else if (thread == "rec-audio")
            group = "audio";
        else if (thread == "device")
            group = "device";
        figures.cpu[group] += used / recorded;
    }
    figures.ticks = job.VideoTicks();
    const auto file = vnsm_test::ProbeRecording(path);
    if (!job.GetLastError().text.empty() || !file.Find(0))
        return figures;
    std::vector<long long> ticks;
    for (double time : file.Find(0)->packetTimes)
        ticks.push_back(std::llround(time * 30));
    std::sort(ticks.begin(), ticks.end());
    for (std::size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i] > 30 && ticks[i] - ticks[i - 1] > 1)
            figures.skippedAfterFirstSecond += ticks[i] - ticks[i - 1] - 1;
    figures.ok = true;
    figures.realTime = static_cast<double>(ticks.size()) / std::floor(30.0 * recorded + 1);
    figures.length = file.duration / recorded;
    return figures;
}

// Opens a 1080p mp4 job as the recorder does and hands `use` its video encoder; `fallback` when
// the job cannot open.
template <class T, class F> T WithTheRecordersEncoder(T fallback, F use)
{
    ScratchDir dir;
    MediaCache cache;
    cache.Init();
    AVFrame* picture = vnsm_test::MakeYuvPicture(kWidth, kHeight);
    cache.GetVideoSink()->Push(picture);
    av_frame_free(&picture);
    EnCoderManager job(&cache);
    EnCoderOption options;
    options.audio = false;
    if (job.InitEnCoder((dir.Path() / "settings.mp4").string(), &options) != 0)
        return fallback;
    return use(job.VideoEncoder()->GetCodecContext(), options);
}

// The speed preset libx264 was opened with, empty when none can be read.
std::string PresetOf(const AVCodecContext* encoder)
{
    std::uint8_t* preset = nullptr;
    std::string text;
    if (av_opt_get(encoder->priv_data, "preset", 0, &preset) >= 0 && preset)
        text = reinterpret_cast<const char*>(preset);
    av_free(preset);
    return text;
}

// libx264 alone with the settings the recorder opens it with for a 1080p mp4: back to back
// (`paced` false: its real-time factor) or fed at 30 fps (its CPU, shares of one core).
double FfmpegAloneLikeTheRecorder(double seconds, bool paced)
{
    return WithTheRecordersEncoder(
        0.0,
        [&](const AVCodecContext* recorder, const EnCoderOption& options)
        {
            AVDictionary* encoderOptions = nullptr;
            av_dict_set(&encoderOptions, "crf", std::to_string(options.crf).c_str(), 0);
            const std::string preset = PresetOf(recorder);
            if (!preset.empty())
                av_dict_set(&encoderOptions, "preset", preset.c_str(), 0);
            const double figure = paced ? FfmpegAlonePacedCpu(recorder, encoderOptions, seconds)
                                        : FfmpegAlone(recorder, encoderOptions, seconds);
            av_dict_free(&encoderOptions);
            return figure;
        });
}

std::string PresetOfTheRecorder()
{
    return WithTheRecordersEncoder(std::string("?"), [](const AVCodecContext* recorder, const EnCoderOption&) {
        const std::string preset = PresetOf(recorder);
        return preset.empty() ? std::string("?") : preset;
    });
}
} // namespace

int main()
{
    av_log_set_level(AV_LOG_QUIET);
    // Two cores by default, as the machine the recorder must keep up on.
    BenchCores cores;
    if (!cores.Apply(true))
        return 1;
    Pictures();
    const double seconds = Seconds();
    std::printf("%dx%d at 30 fps, %.0f s per recording, on cores %s, libx264 preset %s\n\n", kWidth, kHeight,
                seconds, cores.Road().c_str(), PresetOfTheRecorder().c_str());

    std::vector<double> ratios, alones, realTimes, cpuRatios;
    std::printf(
        "pair  ffmpeg_realtime  realtime  ratio  dropped  late  skipped_after_1s  work_p50/p99/max_ms  "
        "length  recorder_cpu  x264_paced_cpu  cpu_vs_x264\n");
    for (int pair = 0; pair < Pairs(); ++pair)
    {
        const double alone = FfmpegAloneLikeTheRecorder(seconds, false);
        const RecordingFigures f = Record("mp4", seconds);
        const double pacedCpu = FfmpegAloneLikeTheRecorder(seconds, true);
        if (!f.ok)
        {
            std::printf("%4d  the recording failed\n", pair + 1);
            continue;
        }
        const double ratio = alone > 0 ? f.realTime / std::min(1.0, alone) : 0;
        double recorderCpu = 0;
        for (const auto& [group, share] : f.cpu)
            if (group != "device")
                recorderCpu += share;
        const double cpuRatio = pacedCpu > 0 ? recorderCpu / pacedCpu : 0;
        alones.push_back(alone);
        realTimes.push_back(f.realTime);
        ratios.push_back(ratio);
        cpuRatios.push_back(cpuRatio);
        std::printf(
            "%4d  %15.3f  %8.3f  %5.3f  %7lld  %4lld  %16lld  %6d/%d/%d  %18.3f  %12.2f  %14.2f  %11.2f\n",
            pair + 1, alone, f.realTime, ratio, static_cast<long long>(f.ticks.dropped),
            static_cast<long long>(f.ticks.late), f.skippedAfterFirstSecond, f.ticks.workP50Ms,
            f.ticks.workP99Ms, f.ticks.workMaxMs, f.length, recorderCpu, pacedCpu, cpuRatio);
        std::fflush(stdout);
        if (pair == 0)
        {
            std::printf("      CPU while recording (shares of one core):");
            for (const auto& [group, share] : f.cpu)
                std::printf(" %s %.2f", group.c_str(), share);
            std::printf("\n");
        }
    }
    std::printf("median: ffmpeg_realtime %.3f  realtime %.3f  ratio %.3f  cpu_vs_x264 %.2f\n\n",
                Median(alones), Median(realTimes), Median(ratios), Median(cpuRatios));
    BenchFigure("recorder, mp4: pictures in the file / ticks (median)", "1.000 (real time)",
                Median(realTimes), 3);
    BenchFigure("recorder, mp4: CPU / libx264 alone fed at 30 fps (median)", "-", Median(cpuRatios), 2, "x");

    std::printf("container  realtime  length  dropped  skipped_after_1s\n");
    for (const char* extension : {"avi", "flv", "wmv", "gif"})
    {
        const RecordingFigures f = Record(extension, seconds);
        if (!f.ok)
        {
            std::printf("%-9s  the recording failed\n", extension);
            continue;
        }
        std::printf("%-9s  %8.3f  %6.3f  %7lld  %16lld\n", extension, f.realTime, f.length,
                    static_cast<long long>(f.ticks.dropped), f.skippedAfterFirstSecond);
        BenchFigure(std::string("recorder, ") + extension + ": pictures in the file / ticks",
                    "1.000 (real time)", f.realTime, 3);
        std::fflush(stdout);
    }
    return 0;
}
