/*
 * Prepares, opens and runs one FFmpeg encoder for video, audio or subtitles. Opening fills a new
 * context from the codec parameters, passes it through the rules of AdjustContext, and replaces
 * the held context after avcodec_open2 has succeeded. Audio and video then go through FFmpeg's own
 * send and receive calls, while a subtitle is kept in the object by SendFrame and encoded when
 * EnCodeFrame asks for a packet. Reopen builds a fresh context from the old one and from the
 * options saved at the last open.
 */
#include "mirror/record/MCEnCoderBase.h"

#include "mirror/record/EnCoderHelpers.h"

#include <climits>
#include <cstdlib>
#include <cstring>

extern "C"
{
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

// The build stops here if the FFmpeg headers number these constants differently.
static_assert(AV_CODEC_ID_H263 == 4 && AV_CODEC_ID_THEORA == 30 && AV_CODEC_ID_VP9 == 167 && AV_CODEC_ID_HEVC == 173);
static_assert(AV_CODEC_ID_AMR_NB == 0x12000 && AV_CODEC_ID_MP2 == 0x15000 && AV_CODEC_ID_MP3 == 0x15001);
static_assert(AV_CODEC_ID_AC3 == 0x15003 && AV_CODEC_ID_DVB_SUBTITLE == 0x17001);
static_assert(AV_CODEC_FLAG_QSCALE == 2 && static_cast<unsigned>(AV_CODEC_FLAG_CLOSED_GOP) == 0x80000000U);
static_assert(AV_PIX_FMT_PAL8 == 11 && AV_SAMPLE_FMT_S16 == 1 && AV_SAMPLE_FMT_FLT == 3);
static_assert(AVMEDIA_TYPE_VIDEO == 0 && AVMEDIA_TYPE_SUBTITLE == 3 && AV_FRAME_DATA_A53_CC == 1);

namespace
{
// Room for one encoded subtitle packet. The buffer is allocated at the first subtitle InitEnCoder,
// reused for each packet and freed by the destructor.
constexpr int kSubtitleBufferSize = 1048576;

// EAGAIN (more input or output needed first) and EOF (drained) are normal answers of the send and
// receive loop, so they must not overwrite the last real failure.
bool IsRecorded(int result)
{
    return result != 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF;
}

// The time base reduced and slowed to at least 24 pictures a second, as MPEG-1/2/4 want.
void LimitTimeBase(AVCodecContext* ctx)
{
    int num = 0;
    int den = 0;
    // Both terms are kept within 65535, the largest time base denominator MPEG-4 can carry.
    av_reduce(&num, &den, ctx->time_base.num, ctx->time_base.den, 65535);
    // The division is a whole-number one: 1/30 gives 30 and stays, 1/15 gives 15 and becomes 1/24,
    // and 1001/24000 gives 23 and so becomes 1/24 too.
    if (num <= 0 || den / num < 24)
    {
        num = 1;
        den = 24;
    }
    ctx->time_base = AVRational{num, den};
    ctx->framerate = av_inv_q(ctx->time_base);
}

// MJPEG opens only on full-range YUV; the limited-range formats decoders give map to their
// full-range twins, so the picture is converted instead of the open failing.
AVPixelFormat FullRangeTwin(AVPixelFormat format)
{
    switch (format)
    {
    case AV_PIX_FMT_YUV420P:
        return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P:
        return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P:
        return AV_PIX_FMT_YUVJ444P;
    default:
        return format;
    }
}

// A null list holds nothing, so callers check for null first where no list means no restriction.
// The end test is passed in because pixel and sample formats end with their NONE value and sample
// rates with 0.
template <typename T, typename End>
bool Listed(const T* list, T value, End isEnd)
{
    for (; list && !isEnd(*list); ++list)
        if (*list == value)
            return true;
    return false;
}

// Works in a fixed order: picture group and bit rate, then the rules of the codec, then the fit to
// what the encoder lists, and the frame rate last. A step moved behind the fit could choose a
// format or rate the encoder refuses.
void AdjustVideo(AVCodecContext* ctx, AVDictionary** options)
{
    const AVCodec* codec = ctx->codec;
    int pictureBytes = av_image_get_buffer_size(ctx->pix_fmt, ctx->width, ctx->height, 32);
    // Guards the division below against zero.
    if (pictureBytes == 0)
        pictureBytes = 1;
    // Lets a picture group hold about 1 GiB of raw pictures, at most 250. A 1920x1080 YUV420P
    // picture takes 3110400 bytes, giving 345 and so 250; at 3840x2160 it takes 12441600 bytes,
    // giving 86. A picture size FFmpeg rejects is negative and ends in the fallback of 60.
    int gop = 1073741824 / pictureBytes;
    if (gop <= 0)
        gop = 60;
    else if (gop > 250)
        gop = 250;
    ctx->gop_size = gop;
    ctx->framerate = av_inv_q(ctx->time_base);
    // Without a given rate, 12 bits a second for each pixel: 1920x1080 gives 24883200, about 25
    // Mbit/s. The cast comes first so that the product is computed in 64 bits.
    if (ctx->bit_rate == 0)
        ctx->bit_rate = static_cast<int64_t>(ctx->width) * ctx->height * 12;

    const AVDictionaryEntry* crfEntry = av_dict_get(*options, "crf", nullptr, 0);
    const bool hasCrf = crfEntry && crfEntry->value;
    const double crf = hasCrf ? std::strtod(crfEntry->value, nullptr) : 0;
    // Cuts off the fraction for the quantiser ranges, so "23.5" counts as 23 there; Theora uses
    // the unrounded value.
    const int crfInt = static_cast<int>(crf);
    bool crfUsed = false;

    switch (ctx->codec_id)
    {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: {
        LimitTimeBase(ctx);
        // The rate control buffer holds one second at the full bit rate, but its field is an int
        // while bit_rate has 64 bits, hence the clamp.
        const int rate = ctx->bit_rate > INT_MAX ? INT_MAX : static_cast<int>(ctx->bit_rate);
        ctx->rc_min_rate = 0;
        ctx->rc_max_rate = ctx->bit_rate;
        ctx->rc_buffer_size = rate;
        ctx->max_b_frames = 0;
        ctx->has_b_frames = 0;
        ctx->mb_decision = 2;
        ctx->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // FFmpeg's MPEG encoders refuse closed picture groups while scene change detection is
        // active, and this threshold turns it off. The child search is needed where the option
        // belongs to the encoder's private data.
        av_opt_set_int(ctx, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
        if (hasCrf)
        {
            // A crf of 23 gives a quantiser range of 8 to 21.
            ctx->qmin = crfInt - 15;
            ctx->qmax = crfInt - 2;
            crfUsed = true;
        }
        break;
    }
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_RV20:
    case AV_CODEC_ID_FLV1:
        if (hasCrf)
        {
            ctx->qmin = crfInt - 15;
            ctx->qmax = crfInt - 2;
            crfUsed = true;
        }
        break;
    case AV_CODEC_ID_MPEG4:
        if (hasCrf)
        {
            // The lower bound is closer than for the codecs above: a crf of 23 gives 11 to 21.
            ctx->qmin = crfInt - 12;
            ctx->qmax = crfInt - 2;
            crfUsed = true;
        }
        LimitTimeBase(ctx);
        break;
    // crf stays in the options here, since libx264 has an option of that name, and ApplyHwPreset
    // looks for it on the hardware path.
    case AV_CODEC_ID_H264:
        ctx->max_b_frames = 2;
        ctx->has_b_frames = 1;
        ctx->qcompress = 0.5f;
        break;
    case AV_CODEC_ID_THEORA:
        if (hasCrf)
        {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            // Turns the scale round, as a low crf means high quality: 0 gives 1180, which is ten
            // times FF_QP2LAMBDA, 23 gives 647 and 51 gives 0. The encoder reads global_quality
            // because the flag above is set.
            ctx->global_quality = static_cast<int>((51 - crf) * 118 / 5.1);
            crfUsed = true;
        }
        break;
    case AV_CODEC_ID_GIF:
        if (const AVDictionaryEntry* pal = av_dict_get(*options, "pal8select", nullptr, 0))
        {
            // The value has to be read before the entry is removed, as removal frees its string.
            // The entry goes in either case; a value starting with 1 selects the palette format.
            const bool pal8 = pal->value && pal->value[0] == '1';
            av_dict_set(options, "pal8select", nullptr, 0);
            if (pal8)
                ctx->pix_fmt = AV_PIX_FMT_PAL8;
        }
        break;
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
        av_dict_set(options, "tune", nullptr, 0);
        break;
    default:
        break;
    }

    // Runs before the list check so that 4:2:2 and 4:4:4 pictures keep their chroma layout instead
    // of dropping to the encoder's first listed format.
    if (ctx->codec_id == AV_CODEC_ID_MJPEG)
        ctx->pix_fmt = FullRangeTwin(ctx->pix_fmt);
    if (codec && codec->pix_fmts &&
        !Listed(codec->pix_fmts, ctx->pix_fmt, [](AVPixelFormat f) { return f == AV_PIX_FMT_NONE; }))
        ctx->pix_fmt = codec->pix_fmts[0];

    ctx->framerate = NearestFrameRate(codec, ctx->framerate);
    // The rate may have been moved to a supported one, so the time base is derived again as its
    // exact inverse. Callers must read it back rather than go on using the one they passed in.
    ctx->time_base = av_inv_q(ctx->framerate);
    // Removed just where it became qmin/qmax or global_quality; for other codecs it is left for
    // the encoder.
    if (crfUsed)
        av_dict_set(options, "crf", nullptr, 0);
}

// Fits format, rate and channels to the encoder. Values that are not listed first fall to the
// first listed one, then rate and channel count pass through NearestAtLeast. The time base comes
// last because it depends on the final rate.
void AdjustAudio(AVCodecContext* ctx)
{
    const AVCodec* codec = ctx->codec;
    if (ctx->sample_rate <= 0)
        ctx->sample_rate = 44100;
    if (codec && codec->ch_layouts)
    {
        bool listed = false;
        // The list ends with a layout of zero channels.
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l)
            if (av_channel_layout_compare(l, &ctx->ch_layout) == 0)
                listed = true;
        if (!listed && codec->ch_layouts[0].nb_channels != 0)
            av_channel_layout_copy(&ctx->ch_layout, &codec->ch_layouts[0]);
    }
    if (codec && codec->sample_fmts &&
        !Listed(codec->sample_fmts, ctx->sample_fmt, [](AVSampleFormat f) { return f == AV_SAMPLE_FMT_NONE; }))
        ctx->sample_fmt = codec->sample_fmts[0];
    if (codec && codec->supported_samplerates && codec->supported_samplerates[0] != 0 &&
        !Listed(codec->supported_samplerates, ctx->sample_rate, [](int r) { return r == 0; }))
        ctx->sample_rate = codec->supported_samplerates[0];

    ctx->sample_rate = NearestAtLeast(GetSupportedSampleRates(codec), ctx->sample_rate);
    const int channels = NearestAtLeast(GetSupportedChannelCounts(codec), ctx->ch_layout.nb_channels);
    // The layout is rebuilt as the default one for the final channel count, so of the layout
    // chosen above just the count survives.
    av_channel_layout_uninit(&ctx->ch_layout);
    av_channel_layout_default(&ctx->ch_layout, channels);

    // Comes after the general rules so that it overrides them: AMR narrowband is 16-bit speech at
    // 8000 Hz.
    if (ctx->codec_id == AV_CODEC_ID_AMR_NB)
    {
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->sample_rate = 8000;
    }
    // One second of uncompressed sound is the ceiling for the bit rate. Stereo 16-bit at 44100 Hz
    // is 176400 bytes, so a higher request is cut to 1411200 bits a second.
    const int plainBytes =
        av_samples_get_buffer_size(nullptr, ctx->ch_layout.nb_channels, ctx->sample_rate, ctx->sample_fmt, 1);
    if (plainBytes > 0 && ctx->bit_rate / 8 > plainBytes)
        ctx->bit_rate = static_cast<int64_t>(plainBytes) * 8;
    // Timestamps count samples.
    ctx->time_base = AVRational{1, ctx->sample_rate};
}
} // namespace

MCEnCoderBase::MCEnCoderBase() = default;

MCEnCoderBase::~MCEnCoderBase()
{
    avcodec_free_context(&m_context);
    avsubtitle_free(&m_subtitle);
    av_freep(&m_subtitleBuffer);
    av_dict_free(&m_savedOptions);
}

void MCEnCoderBase::AdjustContext(AVCodecContext* context, AVDictionary** options)
{
    // Lets the rules run without null checks when the caller has no options; what it holds is
    // dropped at the end.
    AVDictionary* none = nullptr;
    if (!options)
        options = &none;
    switch (context->codec_type)
    {
    case AVMEDIA_TYPE_VIDEO:
        AdjustVideo(context, options);
        break;
    case AVMEDIA_TYPE_AUDIO:
        AdjustAudio(context);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        // A DVB subtitle takes one packet to show it and a second one to clear it.
        m_packetsPerSubtitle = context->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
        break;
    default:
        break;
    }
    av_dict_free(&none);
}

int MCEnCoderBase::InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                               AVCodecContext* source)
{
    static const char* const kWhere = "MCEnCoderBase::InitEnCoder";
    AVDictionary* local = nullptr;
    if (!options)
        options = &local;
    // Error exits go through here so that the code is recorded and the local dictionary freed. A
    // context already allocated must be freed before the call.
    auto fail = [&](int code) {
        m_error.SetError(code, kWhere);
        av_dict_free(&local);
        return code;
    };
    if (!params || timeBaseNum <= 0 || timeBaseDen <= 0)
        return fail(AVERROR(EINVAL));

    const AVCodec* codec = avcodec_find_encoder(params->codec_id);
    // libxvid is preferred for MPEG-4 when the FFmpeg build has it; otherwise the default encoder
    // stays.
    if (params->codec_id == AV_CODEC_ID_MPEG4)
        if (const AVCodec* xvid = avcodec_find_encoder_by_name("libxvid"))
            codec = xvid;
    if (params->codec_type == AVMEDIA_TYPE_SUBTITLE && !m_subtitleBuffer)
    {
        m_subtitleBuffer = static_cast<std::uint8_t*>(av_malloc(kSubtitleBufferSize));
        if (!m_subtitleBuffer)
            return fail(AVERROR(ENOMEM));
        m_subtitleBufferSize = kSubtitleBufferSize;
    }
    if (!codec)
        return fail(AVERROR_ENCODER_NOT_FOUND);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return fail(AVERROR(ENOMEM));
    int result = avcodec_parameters_to_context(ctx, params);
    if (result < 0)
    {
        avcodec_free_context(&ctx);
        return fail(result);
    }
    const AVRational timeBase{timeBaseNum, timeBaseDen};
    ctx->framerate = av_inv_q(timeBase);
    ctx->time_base = timeBase;
    if (source)
    {
        ctx->chroma_sample_location = source->chroma_sample_location;
        if (codec->type == AVMEDIA_TYPE_SUBTITLE && source->subtitle_header && source->subtitle_header_size > 0)
        {
            // One zero byte more than the size tells keeps the header text terminated. It must
            // come from FFmpeg's allocator because the context frees it.
            ctx->subtitle_header = static_cast<uint8_t*>(av_mallocz(source->subtitle_header_size + 1));
            if (!ctx->subtitle_header)
            {
                avcodec_free_context(&ctx);
                return fail(AVERROR(ENOMEM));
            }
            std::memcpy(ctx->subtitle_header, source->subtitle_header, source->subtitle_header_size);
            ctx->subtitle_header_size = source->subtitle_header_size;
        }
    }
    ctx->time_base = timeBase;
    AdjustContext(ctx, options);
    // libx264's default speed (medium) needs about two cores for 1080p at 30 pictures a second:
    // a recording on an ordinary two-core laptop would lose pictures. A real-time speed unless
    // the caller chose one (the hardware tries of MCEnCoderHw do not come this way).
    if (std::strcmp(codec->name, "libx264") == 0 && !av_dict_get(*options, "preset", nullptr, 0))
        av_dict_set(options, "preset", kSoftwareH264Preset, 0);
    av_dict_free(&m_savedOptions);
    // Saved after the rules and before the open, because avcodec_open2 takes out the entries it
    // uses. Reopen can therefore apply them without running the rules again.
    av_dict_copy(&m_savedOptions, *options, 0);
    result = avcodec_open2(ctx, codec, options);
    if (result < 0)
    {
        avcodec_free_context(&ctx);
        return fail(result);
    }
    // The former encoder is released at this point and not earlier, so a failed open leaves it
    // usable. m_lastPts is kept, so later frames must still have rising timestamps.
    avcodec_free_context(&m_context);
    m_context = ctx;
    av_dict_free(&local);
    return 0;
}

// The frame is emptied whatever the result, so one answered with EAGAIN cannot be sent again:
// fetch packets until EnCodeFrame has none left before sending the next. EAGAIN can mean a
// timestamp that did not rise or an encoder whose output is full.
int MCEnCoderBase::SendFrame(AVFrame* frame, AVSubtitle* subtitle)
{
    // Drops the previous subtitle even if its packets were not fetched yet.
    avsubtitle_free(&m_subtitle);
    int result = 0;
    const bool hasData = frame && (frame->data[0] || frame->buf[0]);
    // An equal timestamp is refused as well. Null or empty frames and subtitles without rectangles
    // skip the check, which lets draining through. A refused subtitle stays with the caller.
    if ((hasData && frame->pts <= m_lastPts) || (subtitle && subtitle->num_rects > 0 && subtitle->pts <= m_lastPts))
    {
        result = AVERROR(EAGAIN);
    }
    else if (!m_context)
    {
        result = AVERROR(EINVAL);
    }
    else
    {
        m_subtitlePackets = 0;
        if (m_context->codec_type == AVMEDIA_TYPE_VIDEO || m_context->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            if (frame)
            {
                // A type left over from decoding would force the encoder to use the same picture
                // type.
                frame->pict_type = AV_PICTURE_TYPE_NONE;
                // Set before the send, so a frame whose send fails still moves the limit for the
                // next one.
                m_lastPts = frame->pts;
            }
            result = avcodec_send_frame(m_context, frame);
            if (frame)
                av_frame_remove_side_data(frame, AV_FRAME_DATA_A53_CC);
        }
        else if (subtitle)
        {
            // Takes over the rectangles by copying the struct; zeroing the caller's copy prevents
            // them from being freed twice.
            m_subtitle = *subtitle;
            std::memset(subtitle, 0, sizeof *subtitle);
            m_lastPts = m_subtitle.pts;
        }
    }
    if (frame)
        av_frame_unref(frame);
    if (IsRecorded(result))
        m_error.SetError(result, "MCEnCoderBase::SendFrame");
    return result;
}

// Call repeatedly after each SendFrame until it answers EAGAIN, or AVERROR_EOF when draining. For
// a subtitle, EAGAIN comes once m_packetsPerSubtitle packets were made.
int MCEnCoderBase::EnCodeFrame(AVPacket* packet)
{
    if (packet)
        av_packet_unref(packet);
    int result = AVERROR(EAGAIN);
    if (!m_context || !packet)
    {
        result = AVERROR(EINVAL);
    }
    else if (m_context->codec_type == AVMEDIA_TYPE_VIDEO || m_context->codec_type == AVMEDIA_TYPE_AUDIO)
    {
        result = avcodec_receive_packet(m_context, packet);
    }
    else if (m_context->codec_type == AVMEDIA_TYPE_SUBTITLE && m_subtitlePackets < m_packetsPerSubtitle &&
             m_subtitleBuffer)
    {
        AVSubtitle* sub = &m_subtitle;
        // Moves the start offset, in milliseconds, into the microsecond pts: pts 1000000 with
        // start 200 and end 1200 becomes pts 1200000, start 0, end 1000. On the second packet the
        // start is already 0, so nothing shifts twice.
        sub->pts += av_rescale_q(sub->start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
        sub->end_display_time -= sub->start_display_time;
        sub->start_display_time = 0;
        // An end that is all ones stands for no known end, and half a second is used instead.
        if (sub->end_display_time == 0xFFFFFFFFU)
            sub->end_display_time = 500;
        const unsigned rects = sub->num_rects;
        if (m_subtitlePackets == 1)
            sub->num_rects = 0; // the second packet clears the screen
        const int size = avcodec_encode_subtitle(m_context, m_subtitleBuffer, m_subtitleBufferSize, sub);
        // avsubtitle_free walks num_rects, so leaving it at 0 would leak the rectangles.
        sub->num_rects = rects;
        if (size < 0)
        {
            result = AVERROR_INVALIDDATA;
        }
        else
        {
            // The packet borrows the member buffer without a reference of its own. Its data holds
            // until the next subtitle is encoded or this object goes away, so write or copy it
            // before that.
            packet->data = m_subtitleBuffer;
            packet->size = size;
            packet->pts = av_rescale_q(sub->pts, AV_TIME_BASE_Q, m_context->time_base);
            packet->duration = av_rescale_q(sub->end_display_time, AVRational{1, 1000}, m_context->time_base);
            // Places the clearing packet at the end of the display time. With a 1/1000 time base,
            // pts 1200 and a duration of 1000 put the first packet at 1200 and the second at 2200.
            if (m_context->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
                packet->pts += av_rescale_q(m_subtitlePackets == 0 ? sub->start_display_time : sub->end_display_time,
                                            AVRational{1, 1000}, m_context->time_base);
            packet->dts = packet->pts;
            ++m_subtitlePackets;
            result = 0;
        }
    }
    if (IsRecorded(result))
        m_error.SetError(result, "MCEnCoderBase::EnCodeFrame");
    return result;
}

// Gives a fresh encoder with the same settings, for instance after draining, which ends an FFmpeg
// encoder's input. A failure before the old context is freed leaves it in place.
int MCEnCoderBase::Reopen()
{
    static const char* const kWhere = "MCEnCoderBase::Reopen";
    if (!m_context || !m_context->codec)
    {
        m_error.SetError(AVERROR(EINVAL), kWhere);
        return AVERROR(EINVAL);
    }
    const AVCodec* codec = m_context->codec;
    AVCodecContext* fresh = avcodec_alloc_context3(codec);
    AVCodecParameters* params = avcodec_parameters_alloc();
    int result = fresh && params ? 0 : AVERROR(ENOMEM);
    if (result == 0)
        result = avcodec_parameters_from_context(params, m_context);
    if (result == 0)
        result = avcodec_parameters_to_context(fresh, params);
    avcodec_parameters_free(&params);
    if (result < 0)
    {
        avcodec_free_context(&fresh);
        m_error.SetError(result, kWhere);
        return result;
    }
    // The encoder writes its own headers again.
    av_freep(&fresh->extradata);
    fresh->extradata_size = 0;
    // What the codec parameters do not carry but the option rules set.
    const AVCodecContext* old = m_context;
    // A setting that AdjustVideo makes and the codec parameters do not carry must be in this list
    // too, or it is lost on Reopen.
    fresh->time_base = old->time_base;
    fresh->framerate = old->framerate;
    fresh->gop_size = old->gop_size;
    fresh->max_b_frames = old->max_b_frames;
    fresh->qcompress = old->qcompress;
    fresh->qmin = old->qmin;
    fresh->qmax = old->qmax;
    fresh->flags = old->flags;
    fresh->flags2 = old->flags2;
    fresh->global_quality = old->global_quality;
    fresh->mb_decision = old->mb_decision;
    fresh->rc_min_rate = old->rc_min_rate;
    fresh->rc_max_rate = old->rc_max_rate;
    fresh->rc_buffer_size = old->rc_buffer_size;
    fresh->chroma_sample_location = old->chroma_sample_location;
    fresh->strict_std_compliance = old->strict_std_compliance;
    // Must follow the copying, as old points at this context. If the open below fails, no encoder
    // is held: GetCodecContext gives null and SendFrame answers EINVAL.
    avcodec_free_context(&m_context);
    AVDictionary* options = nullptr;
    // A copy is handed over because the open consumes entries, and the saved set must stay whole
    // for another Reopen.
    av_dict_copy(&options, m_savedOptions, 0);
    result = avcodec_open2(fresh, codec, &options);
    av_dict_free(&options);
    if (result < 0)
    {
        avcodec_free_context(&fresh);
        m_error.SetError(result, kWhere);
        return result;
    }
    m_context = fresh;
    return 0;
}
