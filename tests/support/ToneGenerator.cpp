/*
 * Produces a sine tone as media packets, either raw PCM bytes built by hand or the output of an
 * FFmpeg encoder. Create picks the path: m_encoder stays null for raw PCM, and later calls branch
 * on that. EncodeNext computes one frame of samples starting at m_next, the running sample index
 * that also serves as pts, and Drain collects the packets the encoder has ready. Flush ends the
 * stream for good. Nothing is locked, so use an object from one thread at a time.
 */
#include "tests/support/ToneGenerator.h"

#include "mirror/media/FFmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TestMedia
{
namespace
{
const char* EncoderName(AudioCodec codec)
{
    switch (codec)
    {
    case AudioCodec::AAC:
        return "aac";
    case AudioCodec::Opus:
        return "libopus";
    case AudioCodec::FLAC:
        return "flac";
    case AudioCodec::PcmS16:
        break;
    }
    return nullptr;
}

// The formats EncodeNext can write. A format added here needs a case in its switch, whose default
// writes floats.
bool Supported(AVSampleFormat f)
{
    switch (f)
    {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        return true;
    default:
        return false;
    }
}
} // namespace

SampleLevel MeasureS16(const std::int16_t* samples, std::size_t count)
{
    SampleLevel level;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Widened to int so that the magnitude of -32768 fits.
        const int v = samples[i];
        level.peak = std::max(level.peak, std::abs(v));
        sum += static_cast<double>(v) * v;
    }
    level.count = static_cast<long long>(count);
    // Samples 3 and -4 give a peak of 4 and an rms of sqrt(25 / 2), about 3.54. An empty run gives
    // 0 instead of dividing by zero.
    level.rms = count ? std::sqrt(sum / static_cast<double>(count)) : 0;
    return level;
}

const char* ToneGenerator::CodecName(AudioCodec codec)
{
    switch (codec)
    {
    case AudioCodec::PcmS16:
        return "PCM S16";
    case AudioCodec::AAC:
        return "AAC";
    case AudioCodec::Opus:
        return "Opus";
    case AudioCodec::FLAC:
        return "FLAC";
    }
    return "?";
}

bool ToneGenerator::HasEncoder(AudioCodec codec)
{
    const char* name = EncoderName(codec);
    // No name means raw PCM, which needs no encoder.
    return !name || avcodec_find_encoder_by_name(name);
}

// Returns null on failure. The reason is written for a bad format, a missing encoder or one that
// fails to open; other failures leave the text untouched.
std::unique_ptr<ToneGenerator> ToneGenerator::Create(const ToneOptions& options, std::string* why)
{
    QuietFFmpegLog();
    // Owns the context and frame as soon as they are attached, so every early return below frees
    // them through the destructor.
    std::unique_ptr<ToneGenerator> gen(new ToneGenerator());
    gen->m_options = options;
    if (options.channels < 1 || options.sampleRate < 1)
    {
        if (why)
            *why = "bad tone format";
        return nullptr;
    }
    if (options.codec == AudioCodec::PcmS16)
    {
        gen->m_frameSize = options.pcmFrameSize > 0 ? options.pcmFrameSize : 1024;
        return gen;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(EncoderName(options.codec));
    if (!codec)
    {
        if (why)
            *why = std::string("no ") + CodecName(options.codec) + " encoder in this FFmpeg";
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    gen->m_encoder = ctx;
    if (!ctx)
        return nullptr;
    ctx->sample_fmt = AV_SAMPLE_FMT_NONE;
    // Takes the first format in the encoder's list that EncodeNext can write; AV_SAMPLE_FMT_NONE
    // ends the list.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    {
        if (Supported(*f))
        {
            ctx->sample_fmt = *f;
            break;
        }
    }
    if (ctx->sample_fmt == AV_SAMPLE_FMT_NONE)
        return nullptr;
    ctx->sample_rate = options.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, options.channels);
    ctx->time_base = AVRational{1, options.sampleRate};
    // FLAC is lossless and gets no target rate. The others get 64 kbit/s a channel for at most two
    // channels: mono 64000, stereo and anything wider 128000.
    if (options.codec != AudioCodec::FLAC)
        ctx->bit_rate = 64000 * std::min(options.channels, 2);
    // Asks for the codec headers in extradata, from where FillParameters can pass them on.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(ctx, codec, nullptr);
    if (rc < 0)
    {
        if (why)
        {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(rc, text, sizeof text);
            *why = std::string(EncoderName(options.codec)) + " failed to open: " + text;
        }
        return nullptr;
    }
    if (ctx->extradata && ctx->extradata_size > 0)
        gen->m_extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    // Known only after opening; 0 means the encoder takes frames of any length.
    gen->m_frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    gen->m_frame = av_frame_alloc();
    if (!gen->m_frame)
        return nullptr;
    gen->m_frame->format = ctx->sample_fmt;
    gen->m_frame->sample_rate = ctx->sample_rate;
    gen->m_frame->nb_samples = gen->m_frameSize;
    if (av_channel_layout_copy(&gen->m_frame->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(gen->m_frame, 0) < 0)
        return nullptr;
    return gen;
}

ToneGenerator::~ToneGenerator()
{
    av_frame_free(&m_frame);
    avcodec_free_context(&m_encoder);
}

int ToneGenerator::CodecId() const
{
    return m_encoder ? static_cast<int>(m_encoder->codec_id) : static_cast<int>(AV_CODEC_ID_PCM_S16LE);
}

bool ToneGenerator::FillParameters(AVCodecParameters* params, bool withExtradata) const
{
    if (!params)
        return false;
    params->codec_type = AVMEDIA_TYPE_AUDIO;
    params->codec_id = static_cast<AVCodecID>(CodecId());
    params->sample_rate = m_options.sampleRate;
    params->format = m_encoder ? m_encoder->sample_fmt : AV_SAMPLE_FMT_S16;
    params->frame_size = m_frameSize;
    // The layout and extradata belong to params, so the old ones are released first and the same
    // params can be filled again.
    av_channel_layout_uninit(&params->ch_layout);
    av_channel_layout_default(&params->ch_layout, m_options.channels);
    av_freep(&params->extradata);
    params->extradata_size = 0;
    if (withExtradata && !m_extradata.empty())
    {
        // FFmpeg's readers may run past the end of the data, so the zeroed padding is required; it
        // is not counted in extradata_size.
        params->extradata =
            static_cast<uint8_t*>(av_mallocz(m_extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!params->extradata)
            return false;
        std::memcpy(params->extradata, m_extradata.data(), m_extradata.size());
        params->extradata_size = static_cast<int>(m_extradata.size());
    }
    return true;
}

double ToneGenerator::SampleAt(long long index) const
{
    // Worked out from the absolute index, so the wave runs on smoothly from packet to packet. With
    // the default options a period is 48 samples: index 12 gives 8000, index 24 gives 0.
    const double phase = 2.0 * M_PI * m_options.frequency * static_cast<double>(index) / m_options.sampleRate;
    return std::round(m_options.amplitude * std::sin(phase));
}

std::vector<std::int16_t> ToneGenerator::PcmS16(long long first, int count) const
{
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(count) * m_options.channels);
    for (int i = 0; i < count; ++i)
    {
        const auto v = static_cast<std::int16_t>(SampleAt(first + i));
        for (int c = 0; c < m_options.channels; ++c)
            pcm[static_cast<std::size_t>(i) * m_options.channels + c] = v;
    }
    return pcm;
}

bool ToneGenerator::Drain(std::vector<MediaPacket>& out)
{
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return false;
    int rc;
    while ((rc = avcodec_receive_packet(m_encoder, pkt)) >= 0)
    {
        MediaPacket p;
        p.data.assign(pkt->data, pkt->data + pkt->size);
        p.pts = pkt->pts;
        p.dts = pkt->dts;
        p.key = true;
        out.push_back(std::move(p));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // EAGAIN means the encoder wants more input and EOF that it is fully flushed. Both are normal
    // ends, even when no packet came out.
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
}

// True does not promise a new packet: an encoder may hold samples back until later calls or Flush.
bool ToneGenerator::EncodeNext(std::vector<MediaPacket>& out)
{
    if (m_flushed)
        return false;
    const int n = m_frameSize;
    const int ch = m_options.channels;
    if (!m_encoder)
    {
        const std::vector<std::int16_t> pcm = PcmS16(m_next, n);
        MediaPacket p;
        p.data.resize(pcm.size() * 2);
        for (std::size_t i = 0; i < pcm.size(); ++i)
        {
            // A sample of -2 is 0xFFFE and becomes the bytes FE FF.
            p.data[2 * i] = static_cast<std::uint8_t>(pcm[i] & 0xFF); // little-endian on the wire
            p.data[2 * i + 1] = static_cast<std::uint8_t>((pcm[i] >> 8) & 0xFF);
        }
        p.pts = p.dts = m_next;
        p.key = true;
        m_next += n;
        out.push_back(std::move(p));
        return true;
    }
    // The encoder may still hold a reference to the last frame's buffer, and writing into it would
    // change samples not yet encoded.
    if (av_frame_make_writable(m_frame) < 0)
        return false;
    const auto fmt = static_cast<AVSampleFormat>(m_frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int i = 0; i < n; ++i)
    {
        const double v = SampleAt(m_next + i);
        for (int c = 0; c < ch; ++c)
        {
            // Planar formats have one plane per channel, packed ones interleave in plane 0: in
            // stereo, sample 3 of channel 1 is at index 7.
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * ch + c;
            uint8_t* base = m_frame->extended_data[plane];
            // Maps planar formats to their packed twins, so one case serves both layouts.
            switch (av_get_packed_sample_fmt(fmt))
            {
            case AV_SAMPLE_FMT_S16:
                reinterpret_cast<int16_t*>(base)[index] = static_cast<int16_t>(v);
                break;
            case AV_SAMPLE_FMT_S32:
                // Scales 16-bit units to the full 32-bit range: 8000 becomes 524288000. The float
                // case below maps it to about 0.244.
                reinterpret_cast<int32_t*>(base)[index] = static_cast<int32_t>(v * 65536.0);
                break;
            default:
                reinterpret_cast<float*>(base)[index] = static_cast<float>(v / 32768.0);
                break;
            }
        }
    }
    m_frame->pts = m_next;
    m_next += n;
    if (avcodec_send_frame(m_encoder, m_frame) < 0)
        return false;
    return Drain(out);
}

bool ToneGenerator::Flush(std::vector<MediaPacket>& out)
{
    if (m_flushed)
        return true;
    // Set before sending, so the null frame that ends the stream goes out at most once.
    m_flushed = true;
    if (!m_encoder)
        return true;
    if (avcodec_send_frame(m_encoder, nullptr) < 0)
        return false;
    return Drain(out);
}

std::vector<MediaPacket> ToneGenerator::EncodeAll(long long samples)
{
    std::vector<MediaPacket> out;
    // The limit counts from the start of the stream, including earlier EncodeNext calls, and
    // rounds up to whole frames: 1500 samples at a frame size of 1024 encode 2048. A failure drops
    // the packets gathered so far.
    while (m_next < samples)
    {
        if (!EncodeNext(out))
            return {};
    }
    if (!Flush(out))
        return {};
    return out;
}
} // namespace TestMedia
