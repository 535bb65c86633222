// The test media themselves: every later media test trusts them.
#include "mirror/media/FFmpeg.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"

#include <gtest/gtest.h>

using namespace TestMedia;

TEST(TestMedia, PictureNumbersReadBackExactly)
{
    AVFrame* f = av_frame_alloc();
    for (auto [w, h] : {std::pair{128, 48}, std::pair{160, 96}, std::pair{1920, 1080}})
    {
        // Drops the last round's buffer and resets the fields, so format and size have to be set
        // again before the next buffer is allocated.
        av_frame_unref(f);
        f->format = AV_PIX_FMT_YUV420P;
        f->width = w;
        f->height = h;
        ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
        // The values lie around the byte boundary (255, 256), set bits in both bytes (4097 is
        // 0x1001) and fill all 16 bits (65535).
        for (int n : {0, 1, 2, 255, 256, 4097, 65535})
        {
            ASSERT_TRUE(DrawNumberedPicture(f, n));
            EXPECT_EQ(ReadPictureNumber(f), n) << w << "x" << h;
        }
        // A picture without the code reads as unreadable, not as some number.
        std::fill(f->data[0], f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * h, 128);
        EXPECT_EQ(ReadPictureNumber(f), -1);
    }
    // Only the width field changes, the buffer is still the large one: the refusal is about the
    // width, not about missing room.
    f->width = 100;
    EXPECT_FALSE(DrawNumberedPicture(f, 1));
    av_frame_free(&f);
}

TEST(TestMedia, VideoPacketsCarryKeyFlagsConfigAndPts)
{
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265, VideoCodec::AV1})
    {
        SCOPED_TRACE(VideoGenerator::CodecName(codec));
        std::string why;
        auto gen = VideoGenerator::Create({.codec = codec, .gopSize = 10}, &why);
        // A codec this machine cannot encode is skipped, not failed; the check after the loop
        // still demands H264.
        if (!gen)
        {
            std::printf("skipped: %s\n", why.c_str());
            continue;
        }
        // AV1 carries its sequence header in the key frames; the others have parameter sets.
        if (codec != VideoCodec::AV1)
        {
            EXPECT_FALSE(gen->Extradata().empty());
            EXPECT_FALSE(gen->ConfigPacket().data.empty());
        }
        EXPECT_TRUE(gen->ConfigPacket().config);
        const auto packets = gen->EncodeAll(21);
        // As many packets as pictures: none may stay behind in the encoder when EncodeAll returns.
        ASSERT_EQ(packets.size(), 21u);
        EXPECT_TRUE(packets[0].key);
        int keys = 0;
        for (std::size_t i = 0; i < packets.size(); ++i)
        {
            // Packet order equals picture order, so the encoder must not reorder pictures.
            EXPECT_EQ(packets[i].pts, static_cast<int64_t>(i));
            keys += packets[i].key;
        }
        // 21 pictures with a key frame every 10 give keys at 0, 10 and 20, so 3; up to two extra
        // ones are accepted.
        EXPECT_GE(keys, 3) << "a key frame at least every 10 pictures";
        EXPECT_LE(keys, 5);
    }
    EXPECT_TRUE(VideoGenerator::HasEncoder(VideoCodec::H264));
}

TEST(TestMedia, TonesEncodeInEveryAvailableCodec)
{
    struct Case
    {
        AudioCodec codec;
        int rate, channels;
        int wantId;
        bool wantExtradata;
    };
    const Case cases[] = {
        {AudioCodec::PcmS16, 48000, 2, AV_CODEC_ID_PCM_S16LE, false},
        {AudioCodec::AAC, 44100, 2, AV_CODEC_ID_AAC, true},
        {AudioCodec::Opus, 48000, 2, AV_CODEC_ID_OPUS, true},
        {AudioCodec::FLAC, 48000, 1, AV_CODEC_ID_FLAC, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToneGenerator::CodecName(c.codec));
        std::string why;
        auto gen =
            ToneGenerator::Create({.codec = c.codec, .sampleRate = c.rate, .channels = c.channels}, &why);
        if (!gen)
        {
            std::printf("skipped: %s\n", why.c_str());
            continue;
        }
        EXPECT_EQ(gen->CodecId(), c.wantId);
        // Compared both ways: PCM must have no extradata, just as the others must have some.
        EXPECT_EQ(!gen->Extradata().empty(), c.wantExtradata);
        const auto packets = gen->EncodeAll(c.rate / 2);
        ASSERT_FALSE(packets.empty());
        // At least, not exactly: a codec with fixed frames may round up. Half a second at 44100 is
        // 22050 samples, which takes 22 AAC frames of 1024, or 22528 samples.
        EXPECT_GE(gen->SamplesEncoded(), c.rate / 2);
        for (std::size_t i = 1; i < packets.size(); ++i)
            EXPECT_GT(packets[i].pts, packets[i - 1].pts);
    }
    // Raw PCM is the tone itself, little-endian.
    auto pcm = ToneGenerator::Create({.amplitude = 10000, .pcmFrameSize = 480});
    const auto packets = pcm->EncodeAll(480);
    ASSERT_EQ(packets.size(), 1u);
    // 480 samples for each of 2 channels at 2 bytes, 1920 bytes in all.
    ASSERT_EQ(packets[0].data.size(), 480u * 2 * 2);
    const std::vector<int16_t> want = pcm->PcmS16(0, 480);
    // Each sample is put together low byte first: 0x10, 0x27 gives 0x2710, or 10000. The cast to
    // 16 bits restores the sign, so 0xFF, 0xFF becomes -1.
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(packets[0].data[2 * i] | (packets[0].data[2 * i + 1] << 8)), want[i]);
    const SampleLevel level = MeasureS16(want.data(), want.size());
    EXPECT_EQ(level.peak, 10000);
    // The RMS of a sine is its peak divided by the square root of 2, here about 7071.
    EXPECT_NEAR(level.rms, 10000 / std::sqrt(2.0), 20);
}
