#pragma once
// An H.264 clip encoded once, before anything is measured, and played at a phone's pace.
#include "mirror/media/FFmpeg.h"
#include "tests/support/VideoGenerator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

struct BenchClip
{
    AVCodecParameters* params = nullptr;
    AVPacket* config = nullptr;
    std::vector<AVPacket*> pictures; // the first is a key frame
};

// `count` pictures of width x height at fps, a key frame every `gop`; the bench ends without an
// encoder.
inline BenchClip EncodeBenchClip(int width, int height, int fps, int gop, int count)
{
    TestMedia::QuietFFmpegLog();
    TestMedia::VideoOptions o;
    o.width = width;
    o.height = height;
    o.fps = fps;
    o.bitRate = 8000000;
    o.gopSize = gop;
    std::string why;
    auto gen = TestMedia::VideoGenerator::Create(o, &why);
    if (!gen)
    {
        std::fprintf(stderr, "no H.264 encoder: %s\n", why.c_str());
        std::exit(1);
    }
    BenchClip c;
    c.params = avcodec_parameters_alloc();
    gen->FillParameters(c.params, false);
    c.config = av_packet_alloc();
    gen->ConfigPacket().ToAVPacket(c.config);
    for (const auto& p : gen->EncodeAll(count))
    {
        AVPacket* pkt = av_packet_alloc();
        p.ToAVPacket(pkt);
        c.pictures.push_back(pkt);
    }
    return c;
}

// Calls send(packet) with the codec header, then the clip's pictures in a loop at fps until end.
template <typename Send>
void PlayPaced(const BenchClip& clip, int fps, std::chrono::steady_clock::time_point end, Send&& send)
{
    using Clock = std::chrono::steady_clock;
    send(clip.config);
    const auto period = std::chrono::microseconds(1000000 / fps);
    auto next = Clock::now();
    for (size_t i = 0; Clock::now() < end; ++i)
    {
        send(clip.pictures[i % clip.pictures.size()]);
        next += period;
        std::this_thread::sleep_until(next);
    }
}
