/*
 * Checks how hardware encoders are named, tried in turn and given up for software, and how
 * x264-style options become settings for each hardware family. A test can pass its own source of
 * encoder names or of the AMF version; where it relies on the defaults, it expects a system with
 * no usable card or AMD runtime. Options travel as the address of a dictionary that the code under
 * test may change, so tests read back the dictionary as well as the opened context.
 */
#include "mirror/record/MCEnCoderHw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

extern "C"
{
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace
{
// Owns the parameters of one test. Pass `p` on, not the struct: an implicit copy would share the
// pointer and free it twice.
struct Params
{
    AVCodecParameters* p = avcodec_parameters_alloc();
    ~Params() { avcodec_parameters_free(&p); }
};

struct Dict
{
    // Starts null because av_dict_set allocates the dictionary with its first entry. A callee
    // given `&d` may replace it, and the destructor frees whatever is left.
    AVDictionary* d = nullptr;
    ~Dict() { av_dict_free(&d); }
    std::string Get(const char* key) const
    {
        const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
        return e ? e->value : "<none>";
    }
};

// Describes a small 4:2:0 video. A test that needs another codec overwrites codec_id afterwards.
void H264(AVCodecParameters* p)
{
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_H264;
    p->width = 320;
    p->height = 240;
    p->format = AV_PIX_FMT_YUV420P;
}

class MCEnCoderHwTest : public ::testing::Test
{
protected:
    // Failed tries are expected here and would fill the output. The level is global to the
    // process.
    void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};

// Stands for a runtime that is present. The parts are captured by value, so the callable may
// outlive the arguments.
AmfVersionSource Version(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    return [=] { return std::optional<std::array<std::uint16_t, 4>>({a, b, c, d}); };
}
} // namespace

TEST_F(MCEnCoderHwTest, WithoutGraphicsCardSoftwareOpensQuietly)
{
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_H264), (std::vector<std::string>{"h264_nvenc", "h264_qsv"}))
        << "no AMD runtime on this system";
    MCEnCoderHw encoder;
    Params params;
    H264(params.p);
    Dict options;
    av_dict_set(&options.d, "crf", "17", 0);
    ASSERT_EQ(encoder.InitEnCoder(params.p, 1, 30, &options.d, nullptr), 0);
    const AVCodecContext* ctx = encoder.GetCodecContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(ctx->codec->name, "libx264");
    EXPECT_FALSE(encoder.GetErrorInfo().HasError()) << "failed hardware tries are silent";
    EXPECT_EQ(encoder.GetErrorInfo().code, 0);
    double crf = 0;
    // crf is a private option of the libx264 wrapper, so it is read from priv_data and not from a
    // field of the context.
    ASSERT_GE(av_opt_get_double(ctx->priv_data, "crf", 0, &crf), 0);
    EXPECT_EQ(crf, 17.0) << "the software encoder gets the crf the failed tries took out";
}

TEST_F(MCEnCoderHwTest, EachTryStartsFromTheCallersOptions)
{
    // An absent name, a real one that fails after the preset rules took "crf" out, and an
    // encoder that opens, standing in for a working card.
    std::vector<int> asked;
    MCEnCoderHw encoder([&](int codecId) {
        asked.push_back(codecId);
        return std::vector<std::string>{"no_such_encoder", "h264_qsv", "libx264"};
    });
    Params params;
    H264(params.p);
    Dict options;
    av_dict_set(&options.d, "crf", "17", 0);
    ASSERT_EQ(encoder.InitEnCoder(params.p, 1, 30, &options.d, nullptr), 0);
    // Comparing the whole list also proves that the names were asked for just once, not once per
    // try.
    EXPECT_EQ(asked, std::vector<int>{AV_CODEC_ID_H264});
    const AVCodecContext* ctx = encoder.GetCodecContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(ctx->codec->name, "libx264");
    // The crf was there again for the third try and was mapped for its family.
    EXPECT_EQ(ctx->qmin, 15);
    // libx264 came out of the hardware list here, so crf 17 turns into the range 17 - 2 = 15 to 17
    // + 3 = 20. In the software fallback of the test above it stays a crf.
    EXPECT_EQ(ctx->qmax, 20);
    EXPECT_TRUE(ctx->flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_EQ(options.Get("crf"), "<none>");
    EXPECT_FALSE(encoder.GetErrorInfo().HasError());
}

TEST_F(MCEnCoderHwTest, SoftwarePathFailureIsTheOneRecorded)
{
    MCEnCoderHw encoder([](int) { return std::vector<std::string>{"h264_qsv", "h264_nvenc"}; });
    Params params;
    H264(params.p);
    params.p->codec_id = AV_CODEC_ID_INDEO3; // nothing encodes it
    // Both listed names fail first and leave no error behind; the code and place kept are those of
    // the base class. Null options must be accepted on the whole way.
    EXPECT_EQ(encoder.InitEnCoder(params.p, 1, 30, nullptr, nullptr), AVERROR_ENCODER_NOT_FOUND);
    EXPECT_EQ(encoder.GetCodecContext(), nullptr);
    EXPECT_EQ(encoder.GetErrorInfo().where, "MCEnCoderBase::InitEnCoder");
}

TEST_F(MCEnCoderHwTest, SoundGoesStraightToSoftware)
{
    // The source offers a name that could open, so a count of zero proves that sound skips the
    // lookup itself and does not merely fail its tries.
    int asked = 0;
    MCEnCoderHw encoder([&](int) {
        ++asked;
        return std::vector<std::string>{"libx264"};
    });
    Params params;
    params.p->codec_type = AVMEDIA_TYPE_AUDIO;
    params.p->codec_id = AV_CODEC_ID_AAC;
    // FFmpeg's aac encoder takes planar float, so a successful open with this interleaved format
    // also needs InitEnCoder to settle the sample format.
    params.p->format = AV_SAMPLE_FMT_FLT;
    params.p->sample_rate = 44100;
    av_channel_layout_default(&params.p->ch_layout, 2);
    ASSERT_EQ(encoder.InitEnCoder(params.p, 1, 44100, nullptr, nullptr), 0);
    EXPECT_STREQ(encoder.GetCodecContext()->codec->name, "aac");
    EXPECT_EQ(asked, 0);
}

TEST(HwPreset, FamiliesAndPresets)
{
    struct Case
    {
        const char* encoder;
        const char* preset; // null: none given
        const char* crf;    // null: none given
        std::string wantRefs, wantPreset;
        int wantQmin, wantQmax, wantQuality; // -1: untouched
        bool wantQscale;
    };
    // With a crf, the nvenc and amf rows expect crf - 2 to crf + 3 and the qscale flag: 23 gives
    // 21 to 26. The qsv row puts 17 into global_quality instead. A known preset sets refs and may
    // be renamed, as placebo becomes slow with 16 refs. "bogus" is left as it is and gets no refs,
    // yet its crf 28 still gives 26 to 31.
    const Case cases[] = {
        {"h264_nvenc", "medium", nullptr, "2", "medium", -1, -1, -1, false},
        {"h264_nvenc", "ultrafast", nullptr, "1", "losslesshp", -1, -1, -1, false},
        {"hevc_nvenc", "placebo", "17", "16", "slow", 15, 20, -1, true},
        {"h264_qsv", "veryslow", "17", "16", "veryslow", -1, -1, 17, false},
        {"h264_qsv", "faster", nullptr, "2", "faster", -1, -1, -1, true},
        {"h264_amf", "slow", "23", "5", "balanced", 21, 26, -1, true},
        {"h264_amf", "superfast", nullptr, "1", "speed", -1, -1, -1, false},
        {"h264_amf", "veryslow", nullptr, "16", "quality", -1, -1, -1, false},
        {"h264_nvenc", "bogus", "28", "<none>", "bogus", 26, 31, -1, true},
        {"h264_nvenc", nullptr, nullptr, "<none>", "<none>", -1, -1, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.encoder) + " " + (c.preset ? c.preset : "-") + " " + (c.crf ? c.crf : "-"));
        // Only the name is filled in, which is enough to choose the family, so the rules can be
        // tested without a real encoder.
        AVCodec family{};
        family.name = c.encoder;
        AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
        ctx->codec = &family;
        // -1 marks a field as untouched, so a written 0 would show up as a difference.
        ctx->qmin = ctx->qmax = ctx->global_quality = -1;
        // A qsv encoder must clear the flag; the others leave it off when no crf is given.
        ctx->flags = std::string(c.encoder).ends_with("qsv") ? AV_CODEC_FLAG_QSCALE : 0;
        Dict options;
        if (c.preset)
            av_dict_set(&options.d, "preset", c.preset, 0);
        if (c.crf)
            av_dict_set(&options.d, "crf", c.crf, 0);
        ApplyHwPreset(ctx, &options.d);
        EXPECT_EQ(options.Get("refs"), c.wantRefs);
        EXPECT_EQ(options.Get("preset"), c.wantPreset);
        EXPECT_EQ(options.Get("crf"), "<none>");
        EXPECT_EQ(ctx->qmin, c.wantQmin);
        EXPECT_EQ(ctx->qmax, c.wantQmax);
        EXPECT_EQ(ctx->global_quality, c.wantQuality);
        // The qsv row without a crf expects its starting flag to be still set: clearing it belongs
        // to the crf mapping.
        EXPECT_EQ((ctx->flags & AV_CODEC_FLAG_QSCALE) != 0, c.wantQscale);
        // Detach the codec before freeing: `family` is a bare AVCodec on the stack, while
        // libavcodec expects one of its own with private data behind it.
        ctx->codec = nullptr;
        avcodec_free_context(&ctx);
    }
}

TEST(HwPreset, QsvEncodersGetNoBFrames)
{
    // nvenc is the control case. A fresh context has 0 B-frames, so its 2 shows that
    // AdjustHwContext writes the field and that qsv's 0 is a choice.
    for (const char* name : {"h264_qsv", "h264_nvenc"})
    {
        AVCodec family{};
        family.name = name;
        AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
        ctx->codec = &family;
        ctx->codec_type = AVMEDIA_TYPE_VIDEO;
        ctx->codec_id = AV_CODEC_ID_H264;
        ctx->width = 64;
        ctx->height = 64;
        ctx->pix_fmt = AV_PIX_FMT_NV12;
        ctx->time_base = AVRational{1, 30};
        MCEnCoderHw encoder;
        Dict options;
        encoder.AdjustHwContext(ctx, &options.d, &family);
        EXPECT_EQ(ctx->max_b_frames, std::string(name) == "h264_qsv" ? 0 : 2) << name;
        ctx->codec = nullptr;
        avcodec_free_context(&ctx);
    }
}

TEST(AmfRuntime, VersionRule)
{
    struct Case
    {
        std::uint16_t a, b, c, d;
        bool usable;
    };
    // The parts are not compared as one number: 2.0.5 fails on its second part although it is
    // newer than 1.4.4. The fourth part decides nothing, as 1.4.4 passes with 0 and with 9.
    const Case cases[] = {
        {1, 4, 4, 0, true},  {1, 4, 4, 9, true},   {1, 5, 10, 0, true}, {1, 4, 3, 9, false},
        {1, 3, 9, 0, false}, {0, 9, 9, 0, false}, {2, 0, 5, 0, false}, // each part has its own bound
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAmfRuntimeUsable(Version(c.a, c.b, c.c, c.d)), c.usable) << c.a << "." << c.b << "." << c.c;
    EXPECT_FALSE(IsAmfRuntimeUsable()) << "no runtime on this system";
    // A null source counts as no runtime and must not be called.
    EXPECT_FALSE(IsAmfRuntimeUsable(nullptr));
}

TEST(HwEncoderNames, ByCodec)
{
    int reads = 0;
    const AmfVersionSource amf = [&] {
        ++reads;
        return std::optional<std::array<std::uint16_t, 4>>({1, 4, 4, 0});
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_H264, amf), (Names{"h264_nvenc", "h264_amf", "h264_qsv"}));
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_HEVC, amf), (Names{"hevc_nvenc", "hevc_amf", "hevc_qsv"}));
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_HEVC), (Names{"hevc_nvenc", "hevc_qsv"}));
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_MPEG2VIDEO, amf), Names{"mpeg2_qsv"});
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_MJPEG, amf), Names{"mjpeg_qsv"});
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_VP9, amf), Names{"vp9_qsv"});
    EXPECT_EQ(GetHwEncoderNames(AV_CODEC_ID_MPEG4, amf), Names{});
    // The six calls that were given `amf` each read it once, even MPEG-4, which has no hardware
    // name. Caching the version or returning early would lower the count.
    EXPECT_EQ(reads, 6) << "the runtime is looked at on every call";
}

TEST(HwDecoders, SoftwareAloneWithoutDevices)
{
    // This is a plain TEST without the fixture, so it has to silence the log itself.
    av_log_set_level(AV_LOG_QUIET);
    const std::vector<const AVCodec*> decoders = GetHwDecoders(AV_CODEC_ID_H264);
    ASSERT_EQ(decoders.size(), 1u);
    EXPECT_STREQ(decoders[0]->name, "h264");
    EXPECT_FALSE(IsHwDeviceUsable(AV_HWDEVICE_TYPE_QSV));
    EXPECT_FALSE(IsHwDeviceUsable(AV_HWDEVICE_TYPE_CUDA));
    // An unknown codec gives an empty list, not a list holding a null decoder.
    EXPECT_TRUE(GetHwDecoders(AV_CODEC_ID_NONE).empty());
}
