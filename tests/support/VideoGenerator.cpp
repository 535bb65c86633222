/*
 * Turns numbered pictures into compressed packets, with one FFmpeg encoder per generator. Create
 * opens the first encoder it finds and allocates a single picture that is used again and again.
 * EncodeNext draws into it and EncodeRepeat sends it unchanged; both collect the output through
 * Drain. m_next supplies the pts and m_drawn keeps the number last drawn, so the two drift apart
 * on a repeat. Flush ends the stream, and pictures are refused from then on.
 */
#include "tests/support/VideoGenerator.h"

#include "mirror/media/FFmpeg.h"
#include "tests/support/FrameNumberPicture.h"

extern "C"
{
#include <libavutil/opt.h>
}

// libx265 keeps a few encoder buffers until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}

namespace TestMedia
{
namespace
{
// Encoders in order of preference for each codec.
std::vector<const char*> EncoderNames(VideoCodec codec)
{
    switch (codec)
    {
    case VideoCodec::H264:
        return {"libx264"};
    case VideoCodec::H265:
        return {"libx265"};
    case VideoCodec::AV1:
        return {"libaom-av1", "libsvtav1", "librav1e"};
    }
    return {};
}

// The first name this FFmpeg knows wins: for AV1 without libaom-av1 but with libsvtav1, the latter
// is returned. `name` may be null when only presence matters, as in HasEncoder.
const AVCodec* FindEncoder(VideoCodec codec, std::string* name)
{
    for (const char* n : EncoderNames(codec))
    {
        if (const AVCodec* c = avcodec_find_encoder_by_name(n))
        {
            if (name)
                *name = n;
            return c;
        }
    }
    return nullptr;
}

// The options are private to each encoder, so they are chosen by encoder name, not by codec, and
// set on priv_data. This must happen before avcodec_open2, which reads them. Results are ignored:
// an option the encoder does not know changes nothing.
void TuneForLowDelay(AVCodecContext* ctx, const std::string& name)
{
    void* priv = ctx->priv_data;
    if (name == "libx264")
    {
        av_opt_set(priv, "preset", "ultrafast", 0);
        av_opt_set(priv, "tune", "zerolatency", 0);
    }
    else if (name == "libx265")
    {
        av_opt_set(priv, "preset", "ultrafast", 0);
        av_opt_set(priv, "tune", "zerolatency", 0);
        av_opt_set(priv, "x265-params", "log-level=none", 0);
    }
    else if (name == "libaom-av1")
    {
        av_opt_set(priv, "usage", "realtime", 0);
        av_opt_set_int(priv, "cpu-used", 8, 0);
        // No look-ahead, so the encoder does not hold pictures back to study later ones.
        av_opt_set_int(priv, "lag-in-frames", 0, 0);
    }
    else if (name == "libsvtav1")
    {
        av_opt_set_int(priv, "preset", 12, 0);
        av_opt_set(priv, "svtav1-params", "pred-struct=1", 0);
    }
    else if (name == "librav1e")
    {
        av_opt_set_int(priv, "speed", 10, 0);
    }
}
} // namespace

const char* VideoGenerator::CodecName(VideoCodec codec)
{
    switch (codec)
    {
    case VideoCodec::H264:
        return "H.264";
    case VideoCodec::H265:
        return "H.265";
    case VideoCodec::AV1:
        return "AV1";
    }
    return "?";
}

bool VideoGenerator::HasEncoder(VideoCodec codec)
{
    return FindEncoder(codec, nullptr) != nullptr;
}

std::unique_ptr<VideoGenerator> VideoGenerator::Create(const VideoOptions& options, std::string* why)
{
    QuietFFmpegLog();
    std::string name;
    const AVCodec* codec = FindEncoder(options.codec, &name);
    if (!codec)
    {
        if (why)
            *why = std::string("no ") + CodecName(options.codec) + " encoder in this FFmpeg";
        return nullptr;
    }
    std::unique_ptr<VideoGenerator> gen(new VideoGenerator());
    gen->m_options = options;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // Handed to the generator before the null check, so each early return below frees it through
    // the destructor.
    gen->m_encoder = ctx;
    if (!ctx)
        return nullptr;
    ctx->width = options.width;
    ctx->height = options.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture: at 30 fps, pts 45 means 1.5 seconds.
    ctx->time_base = AVRational{1, options.fps};
    ctx->framerate = AVRational{options.fps, 1};
    // Without B-frames, packets leave in the order the pictures went in.
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    if (options.gopSize > 0)
        ctx->gop_size = options.gopSize;
    if (options.bitRate > 0)
        ctx->bit_rate = options.bitRate;
    if (options.globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    TuneForLowDelay(ctx, name);
    const int rc = avcodec_open2(ctx, codec, nullptr);
    if (rc < 0)
    {
        if (why)
        {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(rc, text, sizeof text);
            *why = name + " failed to open: " + text;
        }
        return nullptr;
    }
    // The encoder fills its extradata while opening, so it can only be copied from here on.
    if (ctx->extradata && ctx->extradata_size > 0)
        gen->m_extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    gen->m_picture = av_frame_alloc();
    if (!gen->m_picture)
        return nullptr;
    // av_frame_get_buffer works out the planes from format and size, so these come first.
    gen->m_picture->format = ctx->pix_fmt;
    gen->m_picture->width = ctx->width;
    gen->m_picture->height = ctx->height;
    if (av_frame_get_buffer(gen->m_picture, 0) < 0)
        return nullptr;
    return gen;
}

VideoGenerator::~VideoGenerator()
{
    // Both calls accept a null pointer, so a generator that Create gave up on halfway can be
    // destroyed too.
    av_frame_free(&m_picture);
    avcodec_free_context(&m_encoder);
}

int VideoGenerator::CodecId() const
{
    return m_encoder->codec_id;
}

int VideoGenerator::TimeBaseDen() const
{
    return m_options.fps;
}

MediaPacket VideoGenerator::ConfigPacket() const
{
    MediaPacket p;
    p.config = true;
    // The configuration record begins with a set marker bit, which is zero in a plain AV1 unit
    // header. The test below uses it to strip the four bytes only where a record is present.
    p.data = m_extradata;
    // AV1 keeps its sequence header behind a 4-byte configuration record.
    if (m_options.codec == VideoCodec::AV1 && p.data.size() > 4 && (p.data[0] & 0x80))
        p.data.erase(p.data.begin(), p.data.begin() + 4);
    return p;
}

bool VideoGenerator::FillParameters(AVCodecParameters* params, bool withExtradata) const
{
    if (!params)
        return false;
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = m_encoder->codec_id;
    params->width = m_encoder->width;
    params->height = m_encoder->height;
    params->format = m_encoder->pix_fmt;
    // The caller's structure may hold extradata from earlier use; it is freed first, so nothing
    // leaks and none remains when none was asked for.
    av_freep(&params->extradata);
    params->extradata_size = 0;
    if (withExtradata && !m_extradata.empty())
    {
        // FFmpeg's parsers may read past the end, so zeroed padding follows the data;
        // extradata_size leaves it out. The av_ allocator is needed because FFmpeg frees this
        // buffer with the parameters.
        params->extradata =
            static_cast<uint8_t*>(av_mallocz(m_extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!params->extradata)
            return false;
        std::copy(m_extradata.begin(), m_extradata.end(), params->extradata);
        params->extradata_size = static_cast<int>(m_extradata.size());
    }
    return true;
}

bool VideoGenerator::Drain(std::vector<MediaPacket>& out)
{
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return false;
    int rc;
    // One picture may yield no packet, one or several, so this reads until the encoder reports a
    // stop.
    while ((rc = avcodec_receive_packet(m_encoder, pkt)) >= 0)
    {
        MediaPacket p;
        // Copied, because the unref below gives up the packet's buffer.
        p.data.assign(pkt->data, pkt->data + pkt->size);
        p.pts = pkt->pts;
        p.dts = pkt->dts;
        p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        out.push_back(std::move(p));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // EAGAIN means the encoder wants another picture, EOF that it is fully drained. Any other code
    // is a failure, though packets already appended stay in `out`.
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
}

bool VideoGenerator::EncodeNext(std::vector<MediaPacket>& out)
{
    // The encoder may still hold the buffer of the last picture, so it is made writable before
    // drawing. A failure here leaves m_next unchanged.
    if (m_flushed || av_frame_make_writable(m_picture) < 0 || !DrawNumberedPicture(m_picture, m_next))
        return false;
    m_picture->pts = m_next++;
    m_drawn = m_picture->pts;
    if (avcodec_send_frame(m_encoder, m_picture) < 0)
        return false;
    return Drain(out);
}

bool VideoGenerator::EncodeRepeat(std::vector<MediaPacket>& out)
{
    // Making the picture writable keeps its content: the last one drawn goes in again.
    if (m_flushed || m_next == 0 || av_frame_make_writable(m_picture) < 0)
        return false;
    // m_drawn stays as it is. After pictures 0 and 1, a repeat gets pts 2 but shows 1; the next
    // new picture has both number and pts 3.
    m_picture->pts = m_next++;
    if (avcodec_send_frame(m_encoder, m_picture) < 0)
        return false;
    return Drain(out);
}

bool VideoGenerator::Flush(std::vector<MediaPacket>& out)
{
    if (m_flushed)
        return true;
    m_flushed = true;
    // A null frame tells the encoder that the input has ended, so it gives out what it still
    // holds.
    if (avcodec_send_frame(m_encoder, nullptr) < 0)
        return false;
    return Drain(out);
}

// Works once per generator, because it flushes: a later call with a positive count returns
// nothing. A failure drops the packets gathered so far.
std::vector<MediaPacket> VideoGenerator::EncodeAll(int count)
{
    std::vector<MediaPacket> out;
    for (int i = 0; i < count; ++i)
    {
        if (!EncodeNext(out))
            return {};
    }
    if (!Flush(out))
        return {};
    return out;
}
} // namespace TestMedia
