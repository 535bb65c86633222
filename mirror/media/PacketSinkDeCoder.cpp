/*
 * Turns compressed packets into frames through FFmpeg's send and receive calls. Open builds the
 * decoder from the stream's parameters and then opens the frame sinks with its context; Push feeds
 * in one packet, and DeliverReadyFrames drains what comes out into the sinks through the one
 * reused m_frame. An audio packet that announces a new format makes Push swap the decoder through
 * Reopen first. A failed decoder setup in Open leaves m_frame null, and Push refuses packets until
 * both context and frame exist.
 */
#include "mirror/media/PacketSinkDeCoder.h"

#include "mirror/media/FFmpeg.h"

#include <cstring>

PacketSinkDeCoder::~PacketSinkDeCoder()
{
    FreeDecoder();
}

void PacketSinkDeCoder::AddFrameSink(FrameSinkBase* sink)
{
    if (sink)
        m_frameSinks.push_back(sink);
}

// Both FFmpeg calls accept a pointer to null and reset the pointer they free, so this can be
// called in any state and more than once.
void PacketSinkDeCoder::FreeDecoder()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
}

bool PacketSinkDeCoder::Open(const AVCodecParameters* params)
{
    FreeDecoder(); // a second Open without Close must not leak the first decoder
    if (!params)
        return false;
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return false;
    if (avcodec_parameters_to_context(m_context, params) < 0)
        return false;
    // Decoders read the low-delay flag while they open, so it has to be in place before.
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(m_context, codec, nullptr) < 0)
        return false;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_frame = av_frame_alloc();
    if (!m_frame)
        return false;
    bool ok = true;
    // The call stands before `&& ok`, so a failing sink lowers the result but the ones after it
    // are still opened.
    for (FrameSinkBase* sink : m_frameSinks)
        ok = sink->Open(m_context) && ok;
    return ok;
}

void PacketSinkDeCoder::Close()
{
    for (FrameSinkBase* sink : m_frameSinks)
        sink->Close();
    FreeDecoder();
}

bool PacketSinkDeCoder::PushToFrameSinks(AVFrame* frame)
{
    bool ok = true;
    for (FrameSinkBase* sink : m_frameSinks)
        ok = sink->Push(frame) && ok;
    return ok;
}

int PacketSinkDeCoder::DeliverReadyFrames(bool& accepted)
{
    for (;;)
    {
        const int rc = avcodec_receive_frame(m_context, m_frame);
        // EAGAIN means the decoder has nothing more to give for now; one packet may yield no frame
        // or several, hence the loop.
        if (rc == AVERROR(EAGAIN))
            return 0;
        if (rc < 0)
            return rc;
        accepted = PushToFrameSinks(m_frame) && accepted;
        av_frame_unref(m_frame);
    }
}

bool PacketSinkDeCoder::Push(AVPacket* packet, StreamPacketInfo* info)
{
    // The swap comes before the packet is sent, because this packet is already in the new format.
    if (info && info->mediaType == AVMEDIA_TYPE_AUDIO && info->configChanged)
    {
        if (Reopen(*info) < 0)
            return false;
    }
    if (!m_context || !m_frame)
        return false;

    bool accepted = true;
    // A decoding error of one packet is not fatal: the next key frame repairs the picture.
    int rc = avcodec_send_packet(m_context, packet);
    if (rc == AVERROR(EAGAIN))
    {
        // The decoder still holds frames: take them out so the packet is not lost.
        if (DeliverReadyFrames(accepted) < 0)
            return false;
        avcodec_send_packet(m_context, packet);
    }
    if (DeliverReadyFrames(accepted) < 0)
        return false;
    return accepted;
}

int PacketSinkDeCoder::Reopen(const StreamPacketInfo& info)
{
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(info.codecId));
    AVCodecContext* context = avcodec_alloc_context3(codec);
    int rc = AVERROR(ENOMEM);
    if (context)
    {
        context->codec_type = AVMEDIA_TYPE_AUDIO;
        context->codec_id = static_cast<AVCodecID>(info.codecId);
        context->sample_rate = info.sampleRate;
        av_channel_layout_default(&context->ch_layout, info.channels);
        rc = 0;
        if (!info.extradata.empty())
        {
            const size_t size = info.extradata.size();
            // The context frees its extradata itself, so the block must come from FFmpeg's
            // allocator. FFmpeg's readers may run past the end, hence the zeroed padding, which is
            // not counted: a 2-byte AAC config gives extradata_size 2.
            context->extradata = static_cast<uint8_t*>(av_malloc(size + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!context->extradata)
                rc = AVERROR(ENOMEM);
            else
            {
                std::memcpy(context->extradata, info.extradata.data(), size);
                std::memset(context->extradata + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
                context->extradata_size = static_cast<int>(size);
            }
        }
        if (rc == 0)
        {
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
            rc = avcodec_open2(context, codec, nullptr);
        }
    }
    avcodec_free_context(&m_context);
    if (rc < 0)
        avcodec_free_context(&context);
    else
        m_context = context;
    return rc;
}
