// The picture size read from the parameter sets in the packets, for every codec the phone may
// send: the configuration packet alone, then its first key frame.
#include "mirror/android/VideoSizeProbe.h"

#include "mirror/media/FFmpeg.h"
#include "tests/support/VideoGenerator.h"

#include <gtest/gtest.h>

using TestMedia::VideoCodec;

namespace
{
TEST(VideoSizeProbe, KeyFrameAfterItsParametersGivesThePictureSize)
{
    for (const VideoCodec codec : {VideoCodec::H264, VideoCodec::H265, VideoCodec::AV1})
    {
        SCOPED_TRACE(TestMedia::VideoGenerator::CodecName(codec));
        // A codec with no encoder available here is passed over without a failure, so a green run
        // may have covered fewer than the three codecs.
        if (!TestMedia::VideoGenerator::HasEncoder(codec))
            continue;
        // One probe serves both rounds on purpose: if it held on to the 144x192 of the first
        // encoder, the 192x144 round would fail.
        Android::VideoSizeProbe probe;
        // Portrait, then the phone turned: a new encoder with its own parameters.
        for (const auto& [w, h] : {std::pair{144, 192}, std::pair{192, 144}})
        {
            TestMedia::VideoOptions options;
            options.codec = codec;
            options.width = w;
            options.height = h;
            auto video = TestMedia::VideoGenerator::Create(options);
            ASSERT_TRUE(video);
            const int id = video->CodecId();
            std::vector<TestMedia::MediaPacket> packets;
            // An encoder may take in frames before it gives a packet out, so up to ten are fed
            // until the first one comes.
            for (int i = 0; i < 10 && packets.empty(); ++i)
                ASSERT_TRUE(video->EncodeNext(packets));
            ASSERT_FALSE(packets.empty());
            std::vector<std::uint8_t> config = video->ConfigPacket().data;
            std::vector<std::uint8_t> key = packets.front().data;
            // FFmpeg may read past the end of its input, so both buffers grow by zeroed padding,
            // which the sizes passed to the probe leave out.
            config.resize(config.size() + AV_INPUT_BUFFER_PADDING_SIZE);
            key.resize(key.size() + AV_INPUT_BUFFER_PADDING_SIZE);
            int width = 0, height = 0;
            const int configSize = static_cast<int>(config.size()) - AV_INPUT_BUFFER_PADDING_SIZE;
            // The result is not checked, and an empty configuration is not probed at all; only the
            // key frame's call must succeed.
            if (configSize > 0)
                probe.Probe(id, config.data(), configSize, width, height);
            ASSERT_TRUE(probe.Probe(
                id, key.data(), static_cast<int>(key.size()) - AV_INPUT_BUFFER_PADDING_SIZE, width, height));
            EXPECT_EQ(width, w);
            EXPECT_EQ(height, h);
        }
    }
}

TEST(VideoSizeProbe, BytesWithoutAPictureGiveNoSize)
{
    Android::VideoSizeProbe probe;
    // With no zero byte anywhere, padding included, the junk cannot contain an H.264 start code
    // (00 00 01).
    std::vector<std::uint8_t> junk(64 + AV_INPUT_BUFFER_PADDING_SIZE, 0x5A);
    int width = 0, height = 0;
    EXPECT_FALSE(probe.Probe(AV_CODEC_ID_H264, junk.data(), 64, width, height));
    EXPECT_FALSE(probe.Probe(AV_CODEC_ID_H264, nullptr, 0, width, height));
    EXPECT_FALSE(probe.Probe(AV_CODEC_ID_NONE, junk.data(), 64, width, height));
}
} // namespace
