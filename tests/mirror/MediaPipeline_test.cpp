// A stream feeding two decoders, each feeding the picture cache and a recording sink, as a
// mirror window and a running recording wire them.
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/PacketListStream.h"
#include "tests/support/RecordingSinks.h"
#include "tests/support/TestEvent.h"
#include "tests/support/VideoGenerator.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace TestMedia;

namespace
{
struct Params
{
    AVCodecParameters* p = avcodec_parameters_alloc();
    ~Params() { avcodec_parameters_free(&p); }
};

struct Branch
{
    PacketSinkDeCoder decoder;
    FrameSinkVideoCache cache;
    RecordingFrameSink recorder;
    Branch()
    {
        decoder.AddFrameSink(&cache);
        decoder.AddFrameSink(&recorder);
    }
};
} // namespace

TEST(MediaPipeline, EveryPictureReachesEveryFrameSinkOfEveryDecoder)
{
    auto gen = VideoGenerator::Create({.width = 192, .height = 108, .gopSize = 15});
    ASSERT_TRUE(gen);
    Params params;
    gen->FillParameters(params.p, false);
    Branch a, b; // outlive the stream, whose destructor joins its pump
    PacketListStream stream(params.p);
    stream.Add(gen->ConfigPacket());
    constexpr int kPictures = 45;
    stream.Add(gen->EncodeAll(kPictures));

    stream.AddSink(&a.decoder);
    stream.AddSink(&b.decoder);
    TestEvent ended;
    stream.SetEndCallback([&] { ended.Set(); });
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(ended.Wait());
    stream.Stop();

    std::vector<int> all(kPictures);
    std::iota(all.begin(), all.end(), 0);
    for (Branch* br : {&a, &b})
    {
        EXPECT_EQ(br->recorder.Numbers(), all);
        EXPECT_EQ(br->recorder.Opens(), 1);
        EXPECT_EQ(br->recorder.Closes(), 1);
        // The stream closed the decoders, which closed the caches.
        EXPECT_EQ(br->cache.TakeFrame(), nullptr);
    }
}

TEST(MediaPipeline, EachDecodedPictureIsInTheCacheRightAfterItsPacket)
{
    auto gen = VideoGenerator::Create({});
    ASSERT_TRUE(gen);
    Params params;
    gen->FillParameters(params.p, true);
    // A sink attached after the cache takes the picture out as a render tick would.
    struct TakingSink : RecordingFrameSink
    {
        FrameSinkVideoCache* cache = nullptr;
        std::vector<int> taken;
        bool Push(AVFrame* frame) override
        {
            AVFrame* f = cache->TakeFrame();
            taken.push_back(f ? ReadPictureNumber(f) : -2);
            av_frame_free(&f);
            return RecordingFrameSink::Push(frame);
        }
    } taker;
    Branch br;
    taker.cache = &br.cache;
    br.decoder.AddFrameSink(&taker);
    PacketListStream stream(params.p);
    stream.Add(gen->EncodeAll(12));
    stream.AddSink(&br.decoder);
    TestEvent ended;
    stream.SetEndCallback([&] { ended.Set(); });
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(ended.Wait());
    stream.Stop();
    std::vector<int> all(12);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(taker.taken, all);
    EXPECT_EQ(br.recorder.Numbers(), all);
}
