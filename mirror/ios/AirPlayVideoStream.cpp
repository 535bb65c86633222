#include "mirror/ios/AirPlayVideoStream.h"

#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketRingQueue.h"

#include <SDL.h>

#include <cstring>

static_assert(AV_CODEC_ID_PNG == 61);
static_assert(AV_CODEC_ID_MJPEG == 7);
static_assert(AV_PIX_FMT_YUVJ420P == 12);

namespace IOS
{
AirPlayVideoStream::~AirPlayVideoStream()
{
    // A stream the owner left pumping ends here rather than aborting the program.
    m_stop = true;
    Stop();
    avcodec_parameters_free(&m_params);
}

bool AirPlayVideoStream::AllocParameters()
{
    if (!m_params)
        m_params = avcodec_parameters_alloc();
    return m_params != nullptr;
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
        auto* copy = static_cast<std::uint8_t*>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!copy)
            return false;
        std::memcpy(copy, extradata, static_cast<size_t>(size));
        av_freep(&m_params->extradata);
        m_params->extradata = copy;
        m_params->extradata_size = size;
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

AVCodecParameters* AirPlayVideoStream::CopyParameters()
{
    std::lock_guard<std::mutex> lock(m_endLock);
    if (!m_params)
        return nullptr;
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (copy && avcodec_parameters_copy(copy, m_params) < 0)
        avcodec_parameters_free(&copy);
    return copy;
}

bool AirPlayVideoStream::Start()
{
    if (m_pump)
    {
        m_stop = true;
        m_pump->join();
        m_pump.reset();
    }
    m_stop = false;
    m_queue->Clear();
    m_pump = std::make_unique<std::thread>(&AirPlayVideoStream::PumpThreadProc, this);
    return true;
}

void AirPlayVideoStream::Stop()
{
    if (m_pump)
    {
        m_pump->join();
        m_pump.reset();
    }
}

void AirPlayVideoStream::PumpThreadProc()
{
    AVCodecParameters* params = CopyParameters();
    OpenSinks(params);
    if (AVPacket* packet = av_packet_alloc())
    {
        while (!m_stop)
        {
            if (m_queue->Pop(packet, 10))
            {
                PushToSinks(packet, nullptr);
                av_packet_unref(packet);
            }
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
