#include "mirror/ios/AirPlayAudioStream.h"

#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketRingQueue.h"
#include "mirror/media/StreamPacketInfo.h"

#include <SDL.h>

static_assert(AV_SAMPLE_FMT_S16 == 1);

namespace IOS
{
AirPlayAudioStream::~AirPlayAudioStream()
{
    // A stream the owner left pumping ends here rather than aborting the program.
    if (IsPumping())
        RequestStop();
    Stop();
}

bool AirPlayAudioStream::SetAudioParams(int sampleRate, int channels, int codecId,
                                        const std::uint8_t* extradata, int size)
{
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate || channels < 1 || channels > kMaxChannels)
        return false;
    std::lock_guard<std::mutex> lock(m_endLock);
    if (!AllocParameters())
        return false;
    std::uint8_t* copy = CopyExtradata(extradata, size);
    if (!copy && extradata && size > 0)
        return false;
    m_params->codec_type = AVMEDIA_TYPE_AUDIO;
    m_params->codec_id = static_cast<AVCodecID>(codecId);
    m_params->sample_rate = sampleRate;
    av_channel_layout_uninit(&m_params->ch_layout);
    av_channel_layout_default(&m_params->ch_layout, channels);
    m_params->format = AV_SAMPLE_FMT_S16;
    if (copy)
        SetExtradata(copy, size);
    m_queue->Clear();
    m_changed = true;
    return true;
}

bool AirPlayAudioStream::Start()
{
    StartPump(false);
    return true;
}

void AirPlayAudioStream::PumpThreadProc()
{
    AVCodecParameters* params = CopyParameters();
    bool ok = OpenSinks(params);
    avcodec_parameters_free(&params);
    AVPacket* packet = av_packet_alloc();
    StreamPacketInfo info;
    info.mediaType = AVMEDIA_TYPE_AUDIO;
    while (packet && ok && m_queue->PopUnlessStopped(packet, m_stop))
    {
        {
            // Taken once a packet is in hand: new parameters empty the queue, so the packet
            // that follows them carries the mark, whichever pump takes it.
            std::lock_guard<std::mutex> lock(m_endLock);
            if (m_changed && m_params)
            {
                info.sampleRate = m_params->sample_rate;
                info.channels = m_params->ch_layout.nb_channels;
                info.codecId = m_params->codec_id;
                info.extradata.assign(m_params->extradata, m_params->extradata + m_params->extradata_size);
                info.configChanged = true;
                m_changed = false;
            }
        }
        ok = PushToSinks(packet, &info);
        info.configChanged = false;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    CloseSinks();
    CallEndCallback();
    // The sound output calls SDL on this thread.
    SDL_TLSCleanup();
}
} // namespace IOS
