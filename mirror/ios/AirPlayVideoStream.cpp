#include "mirror/ios/AirPlayVideoStream.h"

#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketRingQueue.h"

#include <SDL.h>

static_assert(AV_CODEC_ID_PNG == 61);
static_assert(AV_CODEC_ID_MJPEG == 7);
static_assert(AV_PIX_FMT_YUVJ420P == 12);

namespace IOS
{
AirPlayVideoStream::~AirPlayVideoStream()
{
    // A stream the owner left pumping ends here rather than aborting the program.
    if (IsPumping())
        RequestStop();
    Stop();
}

bool AirPlayVideoStream::SetVideoParams(const std::uint8_t* extradata, int size, int width, int height)
{
    // The stop flag is left to Start: a late format call must not revive a stopped pump.
    std::lock_guard<std::mutex> lock(m_endLock);
    if (!AllocParameters())
        return false;
    m_params->codec_type = AVMEDIA_TYPE_VIDEO;
    m_params->codec_id = AV_CODEC_ID_H264;
    m_params->width = width;
    m_params->height = height;
    m_params->format = AV_PIX_FMT_YUVJ420P;
    if (size > 0 && extradata)
    {
        std::uint8_t* copy = CopyExtradata(extradata, size);
        if (!copy)
            return false;
        SetExtradata(copy, size);
    }
    return true;
}

bool AirPlayVideoStream::SetImageParams(const std::uint8_t* data, int length)
{
    if (!data || length <= 2)
        return false;
    std::lock_guard<std::mutex> lock(m_endLock);
    if (!AllocParameters())
        return false;
    // PNG data begins with its signature 0x89 'P'; a bare 'P' is taken as PNG as well.
    const bool png = data[0] == 'P' || (data[0] == 0x89 && data[1] == 'P');
    m_params->codec_id = png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
    m_params->codec_type = AVMEDIA_TYPE_VIDEO;
    m_params->width = 0;
    m_params->height = 0;
    m_params->format = AV_PIX_FMT_YUVJ420P;
    return true;
}

bool AirPlayVideoStream::Start()
{
    StartPump(true);
    return true;
}

void AirPlayVideoStream::PumpThreadProc()
{
    AVCodecParameters* params = CopyParameters();
    OpenSinks(params);
    if (AVPacket* packet = av_packet_alloc())
    {
        while (m_queue->PopUnlessStopped(packet, m_stop))
        {
            PushToSinks(packet, nullptr);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    CloseSinks();
    avcodec_parameters_free(&params);
    CallEndCallback();
    // The sinks may have called SDL on this thread.
    SDL_TLSCleanup();
}
} // namespace IOS
