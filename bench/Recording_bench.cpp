// A recording of 1920 x 1080 at 30 fps from pre-decoded pictures, on two cores: the real-time
// factor (frames written / (30 x seconds recorded)) for each container, next to FFmpeg's
// libx264 encoding the same pictures with the recorder's options alone. The recorder cannot go
// beyond real time, so ratio = recorder / min(1, FFmpeg alone). A recording that falls behind
// must keep its length (length = file duration / time recorded) by skipping ticks. A recorder
// that skips ticks encodes pictures farther apart, which costs libx264 more per picture than the
// consecutive ones it gets alone, so the ratio leans against the recorder when it falls behind.
#include "mirror/media/FFmpeg.h"
#include "mirror/record/EnCoderManager.h"
#include "mirror/record/MediaCache.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/RecordFrames.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>

extern "C"
{
#include <libavutil/opt.h>
}

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The recorder's video options through libx264 alone: crf 17, 2 B-frames, gop 250, qcompress
// 0.5, default preset, encoder threads as libx264 chooses them. Real-time factor of encoding
// the pictures as fast as it can.
double FfmpegAlone(double seconds)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, 30};
    context->framerate = AVRational{30, 1};
    context->gop_size = 250;
    context->max_b_frames = 2;
    context->qcompress = 0.5f;
    context->bit_rate = static_cast<std::int64_t>(kWidth) * kHeight * 12;
    context->thread_count = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", "17", 0);
    if (avcodec_open2(context, codec, &options) < 0)
    {
        av_dict_free(&options);
        avcodec_free_context(&context);
        return 0;
    }
    av_dict_free(&options);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int frames = static_cast<int>(seconds * 30);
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
            av_packet_unref(packet);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return frames / 30.0 / elapsed;
}

struct RecordingFigures
{
    bool ok = false;
    double realTime = 0; // frames written / (30 x seconds recorded)
    double length = 0;   // file duration / seconds recorded
};

RecordingFigures Record(const char* extension, double seconds)
{
    RecordingFigures figures;
    ScratchDir dir;
    const std::string path = (dir.Path() / (std::string("VID.") + extension)).string();
    MediaCache cache;
    cache.Init();
    // The device: a new picture every thirtieth of a second and a tone, as decoders would push.
    std::atomic<bool> stop{false};
    std::thread device(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            long long pictures = 0, samples = 0;
            while (!stop.load())
            {
                const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count();
                if (pictures * 1000000 / 30 <= elapsed)
                    cache.GetVideoSink()->Push(Pictures()[pictures++ % kPictures]);
                while (samples * 1000000 / 48000 <= elapsed)
                {
                    AVFrame* sound = vnsm_test::MakeToneFrame(48000, 2, 960, samples);
                    cache.GetAudioSink()->Push(sound);
                    av_frame_free(&sound);
                    samples += 960;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    for (;;)
    {
        AVFrame* first = cache.GetVideoFrame();
        const bool shown = first != nullptr;
        av_frame_free(&first);
        if (shown)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    vnsm_test::ResultWaiter result;
    {
        EnCoderManager job(&cache);
        job.SetResultNotify(&result);
        EnCoderOption options;
        if (job.InitEnCoder(path, &options) == 0)
        {
            const auto start = std::chrono::steady_clock::now();
            job.StartWork();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            job.StopWork();
            const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.Wait(std::chrono::seconds(600));
            const auto file = vnsm_test::ProbeRecording(path);
            if (job.GetLastError().text.empty() && file.Find(0))
            {
                figures.ok = true;
                figures.realTime = static_cast<double>(file.Find(0)->packetTimes.size()) / (30.0 * recorded);
                figures.length = file.duration / recorded;
            }
        }
    }
    stop.store(true);
    device.join();
    return figures;
}

double FfmpegFigure()
{
    static const double figure = FfmpegAlone(Seconds());
    return figure;
}

void BM_Recording(benchmark::State& state, const char* extension)
{
    RecordingFigures figures;
    for (auto _ : state)
        figures = Record(extension, Seconds());
    if (!figures.ok)
    {
        state.SkipWithError("the recording failed");
        return;
    }
    state.counters["realtime"] = figures.realTime;
    state.counters["length"] = figures.length;
    if (std::string(extension) == "mp4")
    {
        const double alone = FfmpegFigure();
        state.counters["ffmpeg_realtime"] = alone;
        state.counters["ratio"] = alone > 0 ? figures.realTime / std::min(1.0, alone) : 0;
    }
}
BENCHMARK_CAPTURE(BM_Recording, mp4, "mp4")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Recording, avi, "avi")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Recording, flv, "flv")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Recording, wmv, "wmv")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Recording, gif, "gif")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_QUIET);
    // Two cores, as the machine the recorder must keep up on.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(0, &cores);
    CPU_SET(1, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
    Pictures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%dx%d at 30 fps, %.0f s per recording, on cores 0 and 1 (VNSM_BENCH_SECONDS sets the length)\n",
                kWidth, kHeight, Seconds());
    return 0;
}
