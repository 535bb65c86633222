// The video decode path, packet in to picture in the cache, against FFmpeg's own decoder fed
// the same packets: the ratio is what our pipeline costs on top of decoding, and the
// allocation counts show what it allocates per picture.
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/VideoGenerator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

// Every heap allocation of the process is counted (FFmpeg allocates through posix_memalign).
namespace
{
std::atomic<long long> g_allocations{0};
}

extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);

    void* malloc(size_t size)
    {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_malloc(size);
    }
    void* calloc(size_t n, size_t size)
    {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_calloc(n, size);
    }
    void* realloc(void* p, size_t size)
    {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_realloc(p, size);
    }
    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        void* p = __libc_memalign(alignment, size);
        if (!p)
            return ENOMEM;
        *out = p;
        return 0;
    }
    void* aligned_alloc(size_t alignment, size_t size)
    {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_memalign(alignment, size);
    }
    void* memalign(size_t alignment, size_t size)
    {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_memalign(alignment, size);
    }
}

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kPictures = 120; // two seconds

struct Clip
{
    AVCodecParameters* params = nullptr;
    std::vector<AVPacket*> packets; // the parameter sets first, then one packet per picture
};

const Clip& TheClip()
{
    static Clip clip = []
    {
        Clip c;
        TestMedia::VideoOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.fps = kFps;
        options.bitRate = 8000000;
        options.gopSize = kFps;
        std::string why;
        auto gen = TestMedia::VideoGenerator::Create(options, &why);
        if (!gen)
        {
            std::fprintf(stderr, "no H.264 encoder: %s\n", why.c_str());
            std::exit(1);
        }
        c.params = avcodec_parameters_alloc();
        gen->FillParameters(c.params, false);
        std::vector<TestMedia::MediaPacket> packets{gen->ConfigPacket()};
        for (auto& p : gen->EncodeAll(kPictures))
            packets.push_back(std::move(p));
        for (const auto& p : packets)
        {
            AVPacket* pkt = av_packet_alloc();
            p.ToAVPacket(pkt);
            c.packets.push_back(pkt);
        }
        return c;
    }();
    return clip;
}

// One pass over the clip with FFmpeg alone: send each packet, take every picture out, drop it.
// Returns the seconds spent; adds the allocations made and the pictures seen.
double DecodeBare(const Clip& clip, long long& allocations, int& pictures)
{
    const AVCodec* codec = avcodec_find_decoder(clip.params->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, clip.params);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    const long long before = g_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (AVPacket* pkt : clip.packets)
    {
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0)
        {
            ++pictures;
            av_frame_unref(frame);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    allocations += g_allocations.load() - before;
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return seconds;
}

// One pass through our path: the decoder sink, the picture cache and, when `take` is set, the
// render thread's take of each picture.
double DecodeOurs(const Clip& clip, bool take, long long& allocations, int& pictures)
{
    PacketSinkDeCoder decoder;
    FrameSinkVideoCache cache;
    decoder.AddFrameSink(&cache);
    decoder.Open(clip.params);
    const long long before = g_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (AVPacket* pkt : clip.packets)
    {
        decoder.Push(pkt, nullptr);
        if (take)
        {
            if (AVFrame* picture = cache.TakeFrame())
            {
                ++pictures;
                av_frame_free(&picture);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    allocations += g_allocations.load() - before;
    decoder.Close();
    return seconds;
}

struct Totals
{
    double bare = 0, ours = 0;
    long long bareAllocs = 0, ourAllocs = 0;
    double pictures = 0;
};
Totals g_last;

// Both decodes of the clip in every iteration, in alternating order, so a busy machine slows
// both alike and the ratio stays meaningful.
void BM_DecodePathAgainstFFmpeg(benchmark::State& state)
{
    const Clip& clip = TheClip();
    const bool take = state.range(0) != 0;
    Totals t;
    bool oursFirst = false;
    for (auto _ : state)
    {
        int barePictures = 0, ourPictures = 0;
        if (oursFirst)
            t.ours += DecodeOurs(clip, take, t.ourAllocs, ourPictures);
        t.bare += DecodeBare(clip, t.bareAllocs, barePictures);
        if (!oursFirst)
            t.ours += DecodeOurs(clip, take, t.ourAllocs, ourPictures);
        oursFirst = !oursFirst;
        if (barePictures != kPictures || (take && ourPictures != kPictures))
            state.SkipWithError("pictures lost");
        t.pictures += kPictures;
    }
    state.counters["ffmpeg_us/pic"] = t.bare * 1e6 / t.pictures;
    state.counters["ours_us/pic"] = t.ours * 1e6 / t.pictures;
    state.counters["ratio"] = t.ours / t.bare;
    state.counters["ffmpeg_allocs/pic"] = static_cast<double>(t.bareAllocs) / t.pictures;
    state.counters["ours_allocs/pic"] = static_cast<double>(t.ourAllocs) / t.pictures;
    g_last = t;
}
} // namespace

// take:0 stops with the picture in the cache; take:1 adds the render thread's take of it.
BENCHMARK(BM_DecodePathAgainstFFmpeg)
    ->ArgName("take")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_QUIET);
    TheClip();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n1080p60 H.264 at 8 Mbit/s: %d pictures in %zu packets (parameter sets first);\n"
                "ratio = our path's time / FFmpeg's decode of the same packets, measured pairwise\n",
                kPictures, TheClip().packets.size());
    return 0;
}
