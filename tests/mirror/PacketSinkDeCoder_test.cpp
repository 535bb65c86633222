/*
 * Checks the decoder that sits between a packet source and a set of frame sinks. Generators supply
 * encoded packets and codec parameters, PushOne() feeds them in, and recording sinks note opens,
 * closes, picture numbers and sample counts. The usual order is to add the sinks, open with the
 * parameters, push, then close. Besides plain decoding, the tests cover refusing sinks, failed
 * opens, several frames in one packet and an audio format that changes in mid-stream.
 */
#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/PacketListStream.h"
#include "tests/support/RecordingSinks.h"
#include "tests/support/TestEvent.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace TestMedia;

namespace
{
// Owns the codec parameters, which must be filled in before Open() is called with them.
struct Params
{
    AVCodecParameters* p = avcodec_parameters_alloc();
    ~Params() { avcodec_parameters_free(&p); }
};

struct PacketPtr
{
    AVPacket* p = av_packet_alloc();
    ~PacketPtr() { av_packet_free(&p); }
};

// Makes a new AVPacket for each push and frees it afterwards, so the decoder can't rely on the
// caller's packet after Push() returns. A failed conversion is reported, but the push still takes
// place.
bool PushOne(PacketSinkDeCoder& decoder, const MediaPacket& packet, StreamPacketInfo* info = nullptr)
{
    PacketPtr pkt;
    EXPECT_TRUE(packet.ToAVPacket(pkt.p));
    return decoder.Push(pkt.p, info);
}

// The picture numbers 0 to n - 1, which a sink has recorded if no picture was lost, repeated or
// reordered.
std::vector<int> Iota(int n)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Joins the bytes of two packets; timestamps and other fields are those of the first.
MediaPacket Merge(const MediaPacket& a, const MediaPacket& b)
{
    MediaPacket m = a;
    m.data.insert(m.data.end(), b.data.begin(), b.data.end());
    return m;
}
} // namespace

TEST(PacketSinkDeCoder, EveryPictureComesOutInOrder)
{
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265, VideoCodec::AV1})
    {
        SCOPED_TRACE(VideoGenerator::CodecName(codec));
        std::string why;
        auto gen = VideoGenerator::Create({.codec = codec}, &why);
        // An encoder may be absent from the FFmpeg build in use, so that codec is skipped with a
        // note and the others are still tested.
        if (!gen)
        {
            std::printf("skipped %s: %s\n", VideoGenerator::CodecName(codec), why.c_str());
            continue;
        }
        const std::vector<MediaPacket> packets = gen->EncodeAll(30);
        ASSERT_FALSE(packets.empty());
        Params params;
        ASSERT_TRUE(gen->FillParameters(params.p, false));

        PacketSinkDeCoder decoder;
        RecordingFrameSink first, second;
        decoder.AddFrameSink(&first);
        decoder.AddFrameSink(&second);
        ASSERT_TRUE(decoder.Open(params.p));
        EXPECT_TRUE(decoder.Context()->flags & AV_CODEC_FLAG_LOW_DELAY);
        EXPECT_EQ(first.Opens(), 1);

        // The parameter sets alone give no picture, and that is no failure.
        EXPECT_TRUE(PushOne(decoder, gen->ConfigPacket()));
        EXPECT_TRUE(first.Numbers().empty());

        for (std::size_t i = 0; i < packets.size(); ++i)
        {
            EXPECT_TRUE(PushOne(decoder, packets[i])) << i;
            // Low delay: the picture of a packet is out before the next packet goes in.
            EXPECT_EQ(first.Numbers().size(), i + 1);
        }
        EXPECT_EQ(first.Numbers(), Iota(30));
        EXPECT_EQ(second.Numbers(), Iota(30));
        // The sinks are declared after the decoder and so destroyed before it; closing here lets
        // it finish with them while they still exist.
        decoder.Close();
        EXPECT_EQ(first.Closes(), 1);
        EXPECT_EQ(second.Closes(), 1);
        EXPECT_EQ(decoder.Context(), nullptr);
    }
}

TEST(PacketSinkDeCoder, ParameterSetsInTheFirstKeyFrameWork)
{
    // No config packet is pushed in this test, so the decoder has to find the parameter sets in
    // the stream itself.
    auto gen = VideoGenerator::Create({.globalHeader = false});
    ASSERT_TRUE(gen);
    Params params;
    gen->FillParameters(params.p, false);
    PacketSinkDeCoder decoder;
    RecordingFrameSink sink;
    decoder.AddFrameSink(&sink);
    ASSERT_TRUE(decoder.Open(params.p));
    for (const MediaPacket& p : gen->EncodeAll(10))
        EXPECT_TRUE(PushOne(decoder, p));
    EXPECT_EQ(sink.Numbers(), Iota(10));
    decoder.Close();
}

TEST(PacketSinkDeCoder, SeveralFramesInOnePacketAreAllDelivered)
{
    // A source that batches two encoded blocks into one packet: the decoder yields two frames
    // for it, and none may stay behind.
    auto gen = ToneGenerator::Create({.codec = AudioCodec::FLAC, .sampleRate = 48000, .channels = 2});
    ASSERT_TRUE(gen);
    const std::vector<MediaPacket> packets = gen->EncodeAll(20 * 4608);
    ASSERT_GE(packets.size(), 4u);
    Params params;
    gen->FillParameters(params.p, true);
    PacketSinkDeCoder decoder;
    RecordingFrameSink sink;
    decoder.AddFrameSink(&sink);
    ASSERT_TRUE(decoder.Open(params.p));
    long long sent = 0;
    // Takes the packets in pairs; with an odd count the last one is left out.
    for (std::size_t i = 0; i + 1 < packets.size(); i += 2)
    {
        EXPECT_TRUE(PushOne(decoder, Merge(packets[i], packets[i + 1])));
        sent += 2;
        // Compared after each push, not just at the end. If one frame stayed behind, the first
        // merged packet would give one FrameSize() of samples where two are expected.
        EXPECT_EQ(sink.samples, sent * gen->FrameSize()) << "after merged packet " << i / 2;
    }
    decoder.Close();
}

TEST(PacketSinkDeCoder, RefusingFrameSinkTurnsThePushFalseButOthersGetTheFrame)
{
    auto gen = VideoGenerator::Create({});
    ASSERT_TRUE(gen);
    Params params;
    gen->FillParameters(params.p, true);
    PacketSinkDeCoder decoder;
    RecordingFrameSink a, b, c;
    // The refusing sink sits between the other two, so the test shows that the sink after it is
    // still served. Only the push of packet 2 returns false; packets 3 and 4 are accepted again.
    b.refuseAt = 2;
    for (auto* s : {&a, &b, &c})
        decoder.AddFrameSink(s);
    ASSERT_TRUE(decoder.Open(params.p));
    const auto packets = gen->EncodeAll(5);
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(PushOne(decoder, packets[i]), i != 2) << i;
    EXPECT_EQ(a.Numbers(), Iota(5));
    EXPECT_EQ(c.Numbers(), Iota(5));
    decoder.Close();
}

TEST(PacketSinkDeCoder, OpenResults)
{
    struct Case
    {
        const char* name;
        AVCodecID codec;
        bool sinkOpens;
        bool want;
        int wantSinkOpens;
    };
    // The last column tells the failures apart: without a decoder no sink is opened, while a sink
    // that fails to open does not keep the next one from being opened.
    const Case cases[] = {
        {"decodable codec", AV_CODEC_ID_PCM_S16LE, true, true, 1},
        {"a frame sink fails to open", AV_CODEC_ID_PCM_S16LE, false, false, 1},
        {"no decoder for the codec", AV_CODEC_ID_NONE, true, false, 0},
        {"an encoder-only codec", AV_CODEC_ID_A64_MULTI, true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Params params;
        params.p->codec_type = AVMEDIA_TYPE_AUDIO;
        params.p->codec_id = c.codec;
        params.p->sample_rate = 48000;
        av_channel_layout_default(&params.p->ch_layout, 2);
        PacketSinkDeCoder decoder;
        RecordingFrameSink sink, other;
        sink.openResult = c.sinkOpens;
        decoder.AddFrameSink(&sink);
        decoder.AddFrameSink(&other);
        EXPECT_EQ(decoder.Open(params.p), c.want);
        EXPECT_EQ(sink.Opens(), c.wantSinkOpens);
        EXPECT_EQ(other.Opens(), c.wantSinkOpens) << "every sink is opened";
        decoder.Close();
        // One close is expected in each case, even where Open() failed before any sink was opened,
        // so a sink must accept a close without an open.
        EXPECT_EQ(sink.Closes(), 1);
    }
    PacketSinkDeCoder decoder;
    EXPECT_FALSE(decoder.Open(nullptr));
}

TEST(PacketSinkDeCoder, UndecodableStreamEndsAtOnce)
{
    Params params;
    params.p->codec_type = AVMEDIA_TYPE_VIDEO;
    params.p->codec_id = AV_CODEC_ID_NONE;
    PacketListStream stream(params.p);
    PacketSinkDeCoder decoder;
    RecordingFrameSink sink;
    decoder.AddFrameSink(&sink);
    // Chains stream, decoder and frame sink, so a failed open in the decoder has to reach the
    // stream and end it.
    stream.AddSink(&decoder);
    MediaPacket p;
    p.data = {0, 0, 0, 1, 0x65};
    stream.Add(p);
    TestEvent ended;
    // Set before Start(), since the stream may end at once and the event would otherwise be
    // missed.
    stream.SetEndCallback([&] { ended.Set(); });
    stream.Start();
    ASSERT_TRUE(ended.Wait());
    stream.Stop();
    // One packet was queued, but none may be sent to a sink that did not open.
    EXPECT_EQ(stream.PacketsSent(), 0);
    // The stream's own end and the later Stop() together must close the sink just once.
    EXPECT_EQ(sink.Closes(), 1);
}

TEST(PacketSinkDeCoder, WithoutFrameSinksPacketsAreDecodedAndDropped)
{
    auto gen = VideoGenerator::Create({});
    ASSERT_TRUE(gen);
    Params params;
    gen->FillParameters(params.p, true);
    PacketSinkDeCoder decoder;
    ASSERT_TRUE(decoder.Open(params.p));
    for (const MediaPacket& p : gen->EncodeAll(5))
        EXPECT_TRUE(PushOne(decoder, p));
    // FFmpeg counts the frames the decoder has returned, so 5 shows that the packets were decoded
    // and not skipped for want of a sink.
    EXPECT_EQ(decoder.Context()->frame_number, 5);
    decoder.Close();
    // A second Close() must do no harm.
    decoder.Close();
}

// Each case starts with a 48000 Hz stereo PCM decoder and then pushes a packet whose info names
// another codec. The decoder may be reopened only if the info is for audio and its change flag is
// set; otherwise the announced values are ignored.
TEST(PacketSinkDeCoder, AnnouncedAudioFormatChangeReopensTheDecoder)
{
    auto pcm = ToneGenerator::Create({.codec = AudioCodec::PcmS16, .sampleRate = 48000, .channels = 2});
    auto aac = ToneGenerator::Create({.codec = AudioCodec::AAC, .sampleRate = 44100, .channels = 1});
    ASSERT_TRUE(pcm && aac);
    const auto pcmPackets = pcm->EncodeAll(4 * 1024);
    const auto aacPackets = aac->EncodeAll(10 * 1024);
    Params params;
    pcm->FillParameters(params.p, false);

    struct Case
    {
        const char* name;
        int mediaType;
        bool changed;
        int codecId;
        bool wantReopen;
        bool wantAccepted;
    };
    const Case cases[] = {
        {"announced change to AAC", AVMEDIA_TYPE_AUDIO, true, AV_CODEC_ID_AAC, true, true},
        {"flag not set", AVMEDIA_TYPE_AUDIO, false, AV_CODEC_ID_AAC, false, true},
        {"not audio", AVMEDIA_TYPE_VIDEO, true, AV_CODEC_ID_AAC, false, true},
        {"no decoder for the announced codec", AVMEDIA_TYPE_AUDIO, true, AV_CODEC_ID_NONE, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PacketSinkDeCoder decoder;
        RecordingFrameSink sink;
        decoder.AddFrameSink(&sink);
        ASSERT_TRUE(decoder.Open(params.p));
        EXPECT_TRUE(PushOne(decoder, pcmPackets[0]));
        EXPECT_EQ(sink.sampleRate, 48000);

        StreamPacketInfo info;
        info.mediaType = c.mediaType;
        info.configChanged = c.changed;
        info.codecId = c.codecId;
        info.sampleRate = 44100;
        info.channels = 1;
        // Describes the AAC stream in full, so the decoder can be rebuilt from the info alone.
        info.extradata = aac->Extradata();
        // Kept to show by comparison that an ignored announcement leaves the same decoder in
        // place.
        const AVCodecContext* before = decoder.Context();
        if (c.wantReopen)
        {
            EXPECT_EQ(PushOne(decoder, aacPackets[0], &info), c.wantAccepted);
            if (c.wantAccepted)
            {
                ASSERT_NE(decoder.Context(), nullptr);
                EXPECT_EQ(decoder.Context()->codec_id, AV_CODEC_ID_AAC);
                EXPECT_EQ(decoder.Context()->extradata_size, static_cast<int>(aac->Extradata().size()));
                // These come without info: one announcement is enough, and the reopened decoder
                // stays in use.
                for (std::size_t i = 1; i < aacPackets.size(); ++i)
                    EXPECT_TRUE(PushOne(decoder, aacPackets[i]));
                EXPECT_EQ(sink.sampleRate, 44100);
                // 1024 samples from the first PCM packet plus at least eight AAC frames of 1024.
                // The stream was made from ten such blocks, which leaves some room for frames the
                // codec holds back.
                EXPECT_GE(sink.samples, 1024 + 8 * 1024);
            }
            else
            {
                // The old decoder is gone: this and every later packet is refused.
                EXPECT_EQ(decoder.Context(), nullptr);
                EXPECT_FALSE(PushOne(decoder, pcmPackets[1]));
                EXPECT_FALSE(PushOne(decoder, pcmPackets[2], nullptr));
            }
        }
        else
        {
            EXPECT_TRUE(PushOne(decoder, pcmPackets[1], &info));
            EXPECT_EQ(decoder.Context(), before);
            // Two PCM packets of 1024 samples each, both decoded in the original format.
            EXPECT_EQ(sink.samples, 2 * 1024);
        }
        decoder.Close();
    }
}
