/*
 * Checks how MCEnCoderBase turns codec parameters and an option dictionary into an open FFmpeg
 * encoder, how frames and subtitles then pass through it, and which rates and channel counts the
 * helper functions choose. The encoder tests fill an AVCodecParameters, call InitEnCoder with a
 * time base, and compare the codec context and what is left in the dictionary with a table of
 * expected values. Where data flows, it goes in by SendFrame and comes out of EnCodeFrame until
 * that answers EAGAIN or, after a drain, EOF. The helper tests open no encoder. Small owner
 * structs free the FFmpeg objects when a scope ends.
 */
#include "mirror/record/EnCoderHelpers.h"
#include "mirror/record/MCEnCoderBase.h"
#include "tests/support/FrameNumberPicture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C"
{
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace
{
// The owners here free their object in the destructor, so nothing leaks when an ASSERT returns
// early. They must not be copied, since both copies would free the same object.
struct Params
{
    AVCodecParameters* p = avcodec_parameters_alloc();
    ~Params() { avcodec_parameters_free(&p); }
};

// A null pointer is FFmpeg's empty dictionary. The address of d is handed on, because adding or
// taking out entries can replace the pointer.
struct Dict
{
    AVDictionary* d = nullptr;
    ~Dict() { av_dict_free(&d); }
    // Null means the entry is absent, which the tests use to see that an option was consumed. The
    // text belongs to the dictionary and is valid only until that entry changes.
    const char* Get(const char* key) const
    {
        const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
        return e ? e->value : nullptr;
    }
};

struct Frame
{
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};

struct Packet
{
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};

struct Context
{
    AVCodecContext* c = nullptr;
    ~Context() { avcodec_free_context(&c); }
};

void Video(AVCodecParameters* p, AVCodecID id, int w, int h, AVPixelFormat fmt = AV_PIX_FMT_YUV420P)
{
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = id;
    p->width = w;
    p->height = h;
    p->format = fmt;
}

void Audio(AVCodecParameters* p, AVCodecID id, AVSampleFormat fmt, int rate, int channels, int64_t bitRate)
{
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = id;
    p->format = fmt;
    p->sample_rate = rate;
    av_channel_layout_default(&p->ch_layout, channels);
    p->bit_rate = bitRate;
}

// The frame is reused, so its old buffers are dropped first. Format and size have to be set before
// av_frame_get_buffer, which works out the planes from them. The time also serves as the number
// drawn.
void Picture(AVFrame* f, int w, int h, int64_t pts)
{
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    ASSERT_TRUE(TestMedia::DrawNumberedPicture(f, static_cast<int>(pts)));
    f->pts = pts;
}

// The log level is global to the process and is not restored, so it also holds for tests that run
// later.
class Quiet : public ::testing::Test
{
protected:
    void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};
using MCEnCoderBaseTest = Quiet;
} // namespace

TEST_F(MCEnCoderBaseTest, PictureGroupFollowsThePictureSize)
{
    struct Case
    {
        int w, h;
        AVPixelFormat fmt;
        int wantGop;
    };
    // The figures fit 2^30 bytes divided by the raw size of one picture. 1920x1080 in 4:2:0 takes
    // 3110400 bytes, which gives 345; 4096x2160 takes 13271040, which gives 80, and with four
    // bytes per pixel 35389440, which gives 30. Without a size there is nothing to divide by, and
    // 60 is used.
    const Case cases[] = {
        {1920, 1080, AV_PIX_FMT_YUV420P, 250}, // 345, capped
        {4096, 2160, AV_PIX_FMT_YUV420P, 80},
        {4096, 2160, AV_PIX_FMT_BGRA, 30},
        {0, 0, AV_PIX_FMT_NONE, 60}, // no size known
    };
    for (const Case& c : cases)
    {
        MCEnCoderBase encoder;
        Context ctx;
        ctx.c = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG4));
        ctx.c->width = c.w;
        ctx.c->height = c.h;
        ctx.c->pix_fmt = c.fmt;
        ctx.c->time_base = AVRational{1, 30};
        ctx.c->bit_rate = 0; // as codec parameters without a rate leave it
        Dict options;
        // Called directly on a context that is never opened, so the rule shows without anything an
        // encoder changes while opening.
        encoder.AdjustContext(ctx.c, &options.d);
        EXPECT_EQ(ctx.c->gop_size, c.wantGop) << c.w << "x" << c.h;
        // Twelve bits per pixel whatever the format: 1920 * 1080 * 12 = 24883200. With no size the
        // product is 0, so the rate stays 0.
        EXPECT_EQ(ctx.c->bit_rate, static_cast<int64_t>(c.w) * c.h * 12) << "a missing bit rate is derived";
    }
}

TEST_F(MCEnCoderBaseTest, CrfBecomesQuantiserLimitsWhereTheEncoderHasNoCrf)
{
    struct Case
    {
        AVCodecID id;
        const char* wantEncoder;
        int wantQmin, wantQmax; // -1: left to the encoder
        bool crfStays;
    };
    // A crf of 17 turns into an upper limit of 15 for the three encoders without crf, while the
    // lower limit depends on the codec: 5 for MPEG4, 2 for the others. H264 keeps crf and its own
    // limits.
    const Case cases[] = {
        {AV_CODEC_ID_FLV1, "flv", 2, 15, false},
        {AV_CODEC_ID_MPEG4, "libxvid", 5, 15, false},
        {AV_CODEC_ID_MPEG1VIDEO, "mpeg1video", 2, 15, false},
        {AV_CODEC_ID_H264, "libx264", -1, -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wantEncoder);
        // The rule itself, on the options the caller passes.
        {
            MCEnCoderBase encoder;
            Context ctx;
            ctx.c = avcodec_alloc_context3(avcodec_find_encoder(c.id));
            ctx.c->width = 320;
            ctx.c->height = 240;
            ctx.c->pix_fmt = AV_PIX_FMT_YUV420P;
            ctx.c->time_base = AVRational{1, 30};
            Dict options;
            av_dict_set(&options.d, "crf", "17", 0);
            // Remembered because H264 must come out with the value it went in with, whatever
            // FFmpeg's default is.
            const int qminBefore = ctx.c->qmin;
            encoder.AdjustContext(ctx.c, &options.d);
            EXPECT_EQ(options.Get("crf") != nullptr, c.crfStays);
            EXPECT_EQ(ctx.c->qmin, c.wantQmin < 0 ? qminBefore : c.wantQmin);
            if (c.wantQmax >= 0)
            {
                EXPECT_EQ(ctx.c->qmax, c.wantQmax);
            }
        }
        // And through a real open.
        MCEnCoderBase encoder;
        Params params;
        Video(params.p, c.id, 320, 240);
        Dict options;
        av_dict_set(&options.d, "crf", "17", 0);
        // The 1 and 30 are the time base, one thirtieth of a second per tick.
        ASSERT_EQ(encoder.InitEnCoder(params.p, 1, 30, &options.d, nullptr), 0);
        const AVCodecContext* ctx = encoder.GetCodecContext();
        ASSERT_NE(ctx, nullptr);
        EXPECT_STREQ(ctx->codec->name, c.wantEncoder);
        // Unlike in the direct call above, crf is gone for H264 as well: opening an encoder
        // removes the options it has used from the dictionary. An entry still there would mean
        // that nobody applied it.
        EXPECT_EQ(options.Get("crf"), nullptr) << "used either by the rules or by the encoder";
        if (c.crfStays)
        {
            double crf = 0;
            // The crf of libx264 is a private option with no field in the context, so it has to be
            // read back from priv_data by name.
            ASSERT_GE(av_opt_get_double(ctx->priv_data, "crf", 0, &crf), 0);
            EXPECT_EQ(crf, 17.0);
            EXPECT_EQ(ctx->max_b_frames, 2);
        }
        else
        {
            EXPECT_EQ(ctx->qmin, c.wantQmin);
            EXPECT_EQ(ctx->qmax, c.wantQmax);
            // The frame rate is the time base turned over, 30 for 1/30. Encoders with a fixed list
            // of rates may move it, but not below 24.
            EXPECT_GE(av_q2d(av_inv_q(ctx->time_base)), 24.0);
        }
        EXPECT_FALSE(encoder.GetErrorInfo().HasError());
    }
}

// libx264's default speed cannot keep 1080p at 30 pictures a second on two cores.
TEST_F(MCEnCoderBaseTest, SoftwareH264RunsAtARealTimeSpeedUnlessOneIsChosen)
{
    // A preset given by the caller wins; the built-in one fills in only when there is none.
    const struct
    {
        const char* given; // null: none
        const char* opened;
    } cases[] = {{nullptr, MCEnCoderBase::kSoftwareH264Preset}, {"slow", "slow"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given ? c.given : "no preset");
        MCEnCoderBase encoder;
        Params params;
        Video(params.p, AV_CODEC_ID_H264, 320, 240);
        Dict options;
        av_dict_set(&options.d, "crf", "17", 0);
        if (c.given)
            av_dict_set(&options.d, "preset", c.given, 0);
        ASSERT_EQ(encoder.InitEnCoder(params.p, 1, 30, &options.d, nullptr), 0);
        // av_opt_get allocates the text it returns, so the caller frees it.
        std::uint8_t* preset = nullptr;
        ASSERT_GE(av_opt_get(encoder.GetCodecContext()->priv_data, "preset", 0, &preset), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(preset), c.opened);
        av_free(preset);
        // With no preset given, this also shows that the default does not stay behind in the
        // caller's dictionary.
        EXPECT_EQ(options.Get("preset"), nullptr) << "taken by the encoder";
    }
}

TEST_F(MCEnCoderBaseTest, PictureFormatsTheEncodersTake)
{
    // A decoder's limited-range YUV picture (what an Android phone gives) for every screenshot
    // and recording format: each opens, in the format the encoder takes.
    struct Case
    {
        AVCodecID id;
        AVPixelFormat want;
    };
    // The pictures go in as YUV420P, which only the last two keep. MJPEG gets the full-range
    // variant, and the PNG, BMP and GIF encoders take packed RGB formats.
    const Case cases[] = {
        {AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P},
        {AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24},
        {AV_CODEC_ID_BMP, AV_PIX_FMT_BGRA},
        {AV_CODEC_ID_GIF, AV_PIX_FMT_RGB8},
        {AV_CODEC_ID_MSMPEG4V3, AV_PIX_FMT_YUV420P},
        {AV_CODEC_ID_FLV1, AV_PIX_FMT_YUV420P},
    };
    for (const Case& c : cases)
    {
        MCEnCoderBase encoder;
        Params params;
        Video(params.p, c.id, 64, 48);
        Dict options;
        // Passed to every codec, although none of these has a crf, because a leftover quality
        // option must not keep an encoder from opening.
        av_dict_set(&options.d, "crf", "17", 0);
        EXPECT_EQ(encoder.InitEnCoder(params.p, 1, 30, &options.d, nullptr), 0) << avcodec_get_name(c.id);
        // The check above does not end the test, so a codec that failed to open leaves a null
        // context here and the remaining ones are still tried.
        if (encoder.GetCodecContext())
        {
            EXPECT_EQ(encoder.GetCodecContext()->pix_fmt, c.want) << avcodec_get_name(c.id);
        }
    }
    // The palette option of GIF is taken out of the options.
    MCEnCoderBase gif;
    Params params;
    Video(params.p, AV_CODEC_ID_GIF, 64, 48, AV_PIX_FMT_RGB8);
    Dict options;
    // The option outranks the format in the parameters: RGB8 goes in and PAL8 comes out, whereas
    // without it the table above ends at RGB8.
    av_dict_set(&options.d, "pal8select", "1", 0);
    ASSERT_EQ(gif.InitEnCoder(params.p, 1, 10, &options.d, nullptr), 0);
    EXPECT_EQ(gif.GetCodecContext()->pix_fmt, AV_PIX_FMT_PAL8);
    EXPECT_EQ(options.Get("pal8select"), nullptr);
}

TEST_F(MCEnCoderBaseTest, AudioOpensInWhatTheEncoderTakes)
{
    struct Case
    {
        AVCodecID id;
        int rate, channels;
        const char* wantEncoder;
        AVSampleFormat wantFormat;
        int wantRate, wantChannels;
        int64_t wantBitRate;
    };
    // The samples are offered as interleaved float, which none of these encoders opens with, so
    // the format is always replaced while rate and channels stay. The last row ends at 8000 Hz *
    // 16 bits * 1 channel = 128000, the rate of the S16 samples it opens with.
    const Case cases[] = {
        {AV_CODEC_ID_AAC, 44100, 2, "aac", AV_SAMPLE_FMT_FLTP, 44100, 2, 256000},
        {AV_CODEC_ID_AAC, 48000, 2, "aac", AV_SAMPLE_FMT_FLTP, 48000, 2, 256000},
        {AV_CODEC_ID_MP3, 44100, 2, "libmp3lame", AV_SAMPLE_FMT_S32P, 44100, 2, 256000},
        {AV_CODEC_ID_WMAV2, 44100, 2, "wmav2", AV_SAMPLE_FMT_FLTP, 44100, 2, 256000},
        // 8000 Hz mono plain samples are 256000 bits a second: the bit rate cannot exceed them.
        {AV_CODEC_ID_PCM_S16LE, 8000, 1, "pcm_s16le", AV_SAMPLE_FMT_S16, 8000, 1, 128000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wantEncoder);
        MCEnCoderBase encoder;
        Params params;
        Audio(params.p, c.id, AV_SAMPLE_FMT_FLT, c.rate, c.channels, 256000);
        ASSERT_EQ(encoder.InitEnCoder(params.p, 1, c.rate, nullptr, nullptr), 0);
        const AVCodecContext* ctx = encoder.GetCodecContext();
        EXPECT_STREQ(ctx->codec->name, c.wantEncoder);
        EXPECT_EQ(ctx->sample_fmt, c.wantFormat);
        EXPECT_EQ(ctx->sample_rate, c.wantRate);
        EXPECT_EQ(ctx->ch_layout.nb_channels, c.wantChannels);
        EXPECT_EQ(ctx->bit_rate, c.wantBitRate);
        // One tick is one sample, so times given to an audio encoder count samples.
        EXPECT_EQ(av_cmp_q(ctx->time_base, AVRational{1, c.wantRate}), 0);
    }
}

TEST_F(MCEnCoderBaseTest, FramesMustMoveForwardAndDrainEnds)
{
    MCEnCoderBase encoder;
    Params params;
    Video(params.p, AV_CODEC_ID_FLV1, 160, 96);
    ASSERT_EQ(encoder.InitEnCoder(params.p, 1, 30, nullptr, nullptr), 0);
    Frame frame;
    Packet packet;
    int packets = 0;
    // Takes every packet that is ready and returns the code that ended the loop: EAGAIN when the
    // encoder wants more input, EOF when it has been drained.
    auto receiveAll = [&] {
        int r;
        while ((r = encoder.EnCodeFrame(packet.p)) == 0)
            ++packets;
        return r;
    };

    struct Step
    {
        int64_t pts;
        int want;
    };
    // A time must be greater than the last one taken. The repeated 0 and the -5 are refused, and a
    // refusal leaves the last time as it was, so 1 and 2 still pass. Three frames taken give three
    // packets.
    const Step steps[] = {{0, 0}, {0, AVERROR(EAGAIN)}, {1, 0}, {-5, AVERROR(EAGAIN)}, {2, 0}};
    for (const Step& s : steps)
    {
        Picture(frame.f, 160, 96, s.pts);
        frame.f->pict_type = AV_PICTURE_TYPE_I;
        EXPECT_EQ(encoder.SendFrame(frame.f), s.want) << s.pts;
        // A refused frame cannot simply be sent again, as it could with plain FFmpeg: its buffers
        // are gone, so each step draws a new picture.
        EXPECT_EQ(frame.f->buf[0], nullptr) << "the frame is emptied, taken or not";
        EXPECT_EQ(receiveAll(), AVERROR(EAGAIN));
    }
    EXPECT_EQ(packets, 3);
    // A null frame starts the drain. From then on the encoder hands out what it still holds and
    // takes no more input.
    EXPECT_EQ(encoder.SendFrame(nullptr), 0);
    EXPECT_EQ(receiveAll(), AVERROR_EOF);
    EXPECT_EQ(encoder.SendFrame(nullptr), AVERROR_EOF) << "a second drain";
    EXPECT_EQ(encoder.EnCodeFrame(packet.p), AVERROR_EOF);
    EXPECT_FALSE(encoder.GetErrorInfo().HasError()) << "EAGAIN and EOF are not failures";

    // Reopened, the encoder takes pictures again.
    ASSERT_EQ(encoder.Reopen(), 0);
    Picture(frame.f, 160, 96, 3);
    EXPECT_EQ(encoder.SendFrame(frame.f), 0);
    EXPECT_EQ(encoder.SendFrame(nullptr), 0);
    EXPECT_EQ(receiveAll(), AVERROR_EOF);
    EXPECT_EQ(packets, 4);
}

TEST_F(MCEnCoderBaseTest, FailuresAreRecorded)
{
    // A precondition: if the FFmpeg build had such an encoder, the failure expected below could
    // not happen.
    ASSERT_EQ(avcodec_find_encoder(AV_CODEC_ID_INDEO3), nullptr) << "a codec FFmpeg only decodes";
    MCEnCoderBase missing;
    Params params;
    Video(params.p, AV_CODEC_ID_INDEO3, 64, 48);
    EXPECT_EQ(missing.InitEnCoder(params.p, 1, 30, nullptr, nullptr), AVERROR_ENCODER_NOT_FOUND);
    EXPECT_EQ(missing.GetCodecContext(), nullptr);
    EXPECT_EQ(missing.GetErrorInfo().text, "未找到编码器");
    EXPECT_EQ(missing.GetErrorInfo().where, "MCEnCoderBase::InitEnCoder");

    // A frame the encoder cannot take (more samples than its frame) is a failure of SendFrame.
    MCEnCoderBase aac;
    Params aacParams;
    Audio(aacParams.p, AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 44100, 2, 128000);
    ASSERT_EQ(aac.InitEnCoder(aacParams.p, 1, 44100, nullptr, nullptr), 0);
    Frame frame;
    frame.f->format = AV_SAMPLE_FMT_FLTP;
    frame.f->sample_rate = 44100;
    // frame_size is known only once the encoder is open. Twice that number is more than one frame
    // may carry, so FFmpeg refuses it.
    frame.f->nb_samples = aac.GetCodecContext()->frame_size * 2;
    av_channel_layout_default(&frame.f->ch_layout, 2);
    ASSERT_EQ(av_frame_get_buffer(frame.f, 0), 0);
    frame.f->pts = 0;
    const int r = aac.SendFrame(frame.f);
    EXPECT_LT(r, 0);
    // EAGAIN would be the ordinary answer to a time that does not move forward, which is not
    // recorded as an error.
    EXPECT_NE(r, AVERROR(EAGAIN));
    EXPECT_EQ(aac.GetErrorInfo().code, r);
    EXPECT_EQ(aac.GetErrorInfo().where, "MCEnCoderBase::SendFrame");
}

TEST(EnCoderHelpers, SampleRatesAscendAndChooseAtLeast)
{
    const std::vector<int> aac = GetSupportedSampleRates("aac");
    ASSERT_FALSE(aac.empty());
    // In ascending order the first rate not below the wanted one is also the nearest such rate,
    // and back() is the highest.
    EXPECT_TRUE(std::is_sorted(aac.begin(), aac.end())) << "FFmpeg's own list runs down";
    EXPECT_EQ(NearestAtLeast(aac, 44100), 44100);
    EXPECT_EQ(NearestAtLeast(aac, 45000), 48000);
    // Above the whole list the highest rate is the answer, so the result can lie below the wanted
    // one. An empty list, tested further down, gives the wanted rate back unchanged.
    EXPECT_EQ(NearestAtLeast(aac, 200000), 96000);
    EXPECT_EQ(GetSupportedSampleRates("mp2"), (std::vector<int>{16000, 22050, 24000, 32000, 44100, 48000}));
    EXPECT_EQ(GetSupportedSampleRates("wmav2"), (std::vector<int>{8000, 11025, 16000, 22050, 44100}));
    EXPECT_EQ(GetSupportedSampleRates("pcm_s16le").back(), 96000) << "no list: the common rates";
    EXPECT_TRUE(GetSupportedSampleRates("no_such_encoder").empty());
    EXPECT_EQ(NearestAtLeast({}, 12345), 12345);

    EXPECT_EQ(GetSupportedChannelCounts("libopus"), (std::vector<int>{1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(GetSupportedChannelCounts("libmp3lame"), (std::vector<int>{1, 2}));
    EXPECT_EQ(GetSupportedChannelCounts("pcm_s16le"), (std::vector<int>{1, 2}));
    const std::vector<int> aacChannels = GetSupportedChannelCounts("aac");
    // Several channel layouts can share a count, and each count should appear once. The sort is
    // checked first because adjacent_find sees only equal neighbours.
    EXPECT_TRUE(std::is_sorted(aacChannels.begin(), aacChannels.end()));
    EXPECT_EQ(std::adjacent_find(aacChannels.begin(), aacChannels.end()), aacChannels.end()) << "distinct";
    // The cast picks the overload for a codec, as a bare nullptr would fit a name just as well.
    EXPECT_TRUE(GetSupportedChannelCounts(static_cast<const AVCodec*>(nullptr)).empty());
}

TEST(EnCoderHelpers, NearestFrameRate)
{
    // Unordered, as FFmpeg's lists are.
    static const AVRational rates[] = {{25, 1}, {60, 1}, {24000, 1001}, {5, 1}, {10, 1}, {0, 0}};
    // A blank codec with only its rate list filled in, ended by {0, 0} as FFmpeg's lists are, so
    // the choice does not depend on a real encoder.
    AVCodec listing{};
    listing.supported_framerates = rates;
    struct Case
    {
        AVRational wanted, want;
    };
    // The smallest distance wins: 20 is 3.98 away from 24000/1001 but 5 from 25. The value 15/2
    // lies exactly between 5 and 10 and goes to 10. Wishes outside the list end at 5 or 60.
    const Case cases[] = {
        {{25, 1}, {25, 1}},      {{1, 1}, {5, 1}},   {{1000, 1}, {60, 1}}, {{7, 1}, {5, 1}},
        {{15, 2}, {10, 1}},      {{30, 1}, {25, 1}}, {{24, 1}, {24000, 1001}},   {{20, 1}, {24000, 1001}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(av_cmp_q(NearestFrameRate(&listing, c.wanted), c.want), 0) << c.wanted.num << "/" << c.wanted.den;
    // A codec without a list takes any rate, so even 1000 comes back unchanged.
    AVCodec open{};
    EXPECT_EQ(av_cmp_q(NearestFrameRate(&open, AVRational{1000, 1}), AVRational{1000, 1}), 0);
}

TEST(EnCoderHelpers, AudioParamLimits)
{
    struct Case
    {
        AVCodecID id;
        int64_t bitRate;
        int rate, channels;
        int64_t wantBitRate;
        int wantRate, wantChannels;
    };
    // The bit rate largely decides the sample rate. For MP3, 144000 exists only among the low-rate
    // (MPEG-2) bit rates, so 44100 drops to 24000, while 128000 lifts 22050 to 32000. For MP2,
    // 500000 is capped at 384000 and 200000 goes down to 192000. AC3 at 32000 also loses two of
    // its six channels. AAC has no rule, so even senseless values pass through.
    const Case cases[] = {
        {AV_CODEC_ID_AMR_NB, 12200, 44100, 2, 12200, 8000, 1},
        {AV_CODEC_ID_MP3, 144000, 44100, 2, 144000, 24000, 2},
        {AV_CODEC_ID_MP3, 24000, 44100, 2, 24000, 8000, 2},
        {AV_CODEC_ID_MP3, 48000, 44100, 2, 48000, 32000, 2},
        {AV_CODEC_ID_MP3, 64000, 22050, 2, 64000, 22050, 2},
        {AV_CODEC_ID_MP3, 128000, 22050, 2, 128000, 32000, 2},
        {AV_CODEC_ID_MP2, 500000, 44100, 2, 384000, 44100, 2},
        {AV_CODEC_ID_MP2, 64000, 44100, 2, 64000, 24000, 2},   // the low-rate table comes first
        {AV_CODEC_ID_MP2, 192000, 22050, 2, 192000, 48000, 2}, // MPEG-1 rates need 32 kHz and up
        {AV_CODEC_ID_MP2, 200000, 48000, 2, 192000, 48000, 2}, // not a layer II rate
        {AV_CODEC_ID_AC3, 32000, 44100, 6, 32000, 32000, 4},
        {AV_CODEC_ID_AC3, 192000, 48000, 6, 192000, 48000, 6},
        {AV_CODEC_ID_AAC, 1, 1, 9, 1, 1, 9},
    };
    for (const Case& c : cases)
    {
        // Copies, because AdjustAudioParams changes its arguments in place and the table is
        // constant.
        int64_t bitRate = c.bitRate;
        int rate = c.rate;
        int channels = c.channels;
        AdjustAudioParams(c.id, bitRate, rate, channels);
        EXPECT_EQ(bitRate, c.wantBitRate) << avcodec_get_name(c.id) << " " << c.bitRate;
        EXPECT_EQ(rate, c.wantRate) << avcodec_get_name(c.id) << " " << c.bitRate;
        EXPECT_EQ(channels, c.wantChannels) << avcodec_get_name(c.id) << " " << c.bitRate;
    }
}

TEST(EnCoderHelpers, OrientFrameRate)
{
    AVStream stream{};
    stream.avg_frame_rate = AVRational{30, 1};
    // A time base and a frame rate share one type, so 1/25 may be a rate upside down. It is turned
    // into 25/1, which fits the stream's 30, and is not replaced by that 30.
    EXPECT_EQ(av_cmp_q(OrientFrameRate(&stream, AVRational{1, 25}), AVRational{25, 1}), 0);
    EXPECT_EQ(av_cmp_q(OrientFrameRate(&stream, AVRational{25, 1}), AVRational{25, 1}), 0);
    // Without a stream to compare with, 90000 is not believed as a frame rate and becomes 30,
    // while 60 is kept.
    EXPECT_EQ(av_cmp_q(OrientFrameRate(AVRational{90000, 1}), AVRational{30, 1}), 0);
    EXPECT_EQ(av_cmp_q(OrientFrameRate(AVRational{60, 1}), AVRational{60, 1}), 0);
}

TEST_F(MCEnCoderBaseTest, SubtitleBecomesOnePacketAtItsTime)
{
    MCEnCoderBase encoder;
    Params params;
    params.p->codec_type = AVMEDIA_TYPE_SUBTITLE;
    params.p->codec_id = AV_CODEC_ID_SUBRIP;
    // The decoder's context lends the style header the text encoders need.
    static const char kHeader[] = "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n"
                                  "Format: Name, Fontname, Fontsize\r\nStyle: Default,Arial,16\r\n\r\n"
                                  "[Events]\r\nFormat: Layer, Start, End, Style, Text\r\n";
    Context source;
    source.c = avcodec_alloc_context3(nullptr);
    // The context frees its header with FFmpeg's allocator, so it needs a copy made by av_memdup.
    // The copy includes the closing zero, but the size leaves it out.
    source.c->subtitle_header = static_cast<uint8_t*>(av_memdup(kHeader, sizeof kHeader));
    source.c->subtitle_header_size = sizeof kHeader - 1;
    // The same encoder object is used again on the next line, so a failed set-up must not block a
    // later one.
    EXPECT_EQ(encoder.InitEnCoder(params.p, 1, 1000, nullptr, nullptr), AVERROR_INVALIDDATA) << "no header";
    ASSERT_EQ(encoder.InitEnCoder(params.p, 1, 1000, nullptr, source.c), 0);

    // Everything is allocated with FFmpeg's functions, because avsubtitle_free releases it the
    // same way. The time is in microseconds, the display times are milliseconds relative to it.
    auto makeSubtitle = [](int64_t ptsUs) {
        AVSubtitle sub{};
        sub.pts = ptsUs;
        sub.start_display_time = 100;
        sub.end_display_time = 1100;
        sub.num_rects = 1;
        sub.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
        sub.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
        sub.rects[0]->type = SUBTITLE_ASS;
        sub.rects[0]->ass = av_strdup("0,0,Default,,0,0,0,,Hello");
        return sub;
    };
    AVSubtitle sub = makeSubtitle(2000000);
    ASSERT_EQ(encoder.SendFrame(nullptr, &sub), 0);
    EXPECT_EQ(sub.rects, nullptr) << "the encoder took the subtitle over";

    Packet packet;
    ASSERT_EQ(encoder.EnCodeFrame(packet.p), 0);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(packet.p->data), packet.p->size).find("Hello"), std::string::npos);
    // 2000000 microseconds are 2000 ticks of the 1/1000 time base, and the start time adds 100.
    // The duration is 1100 - 100 = 1000.
    EXPECT_EQ(packet.p->pts, 2100) << "shown from its start time on";
    EXPECT_EQ(packet.p->dts, 2100);
    EXPECT_EQ(packet.p->duration, 1000);
    EXPECT_EQ(encoder.EnCodeFrame(packet.p), AVERROR(EAGAIN)) << "one packet per subtitle";

    AVSubtitle old = makeSubtitle(1000000);
    EXPECT_EQ(encoder.SendFrame(nullptr, &old), AVERROR(EAGAIN)) << "time must move forward";
    // A refused subtitle stays with the caller, who has to free it. The accepted one above was
    // taken over, and a refused picture frame is emptied instead.
    avsubtitle_free(&old);
}
