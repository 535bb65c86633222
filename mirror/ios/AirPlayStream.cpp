/*
 * Keeps a stream's codec parameters and runs the pump thread that empties its queue into the
 * sinks. Setters fill m_params under m_endLock, and CopyParameters hands out a deep copy, so a
 * later format call cannot change what a reader already holds. Ending a pump takes two calls in
 * order: RequestStop, then Stop, which only joins.
 */
#include "mirror/ios/AirPlayStream.h"

#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketRingQueue.h"

#include <cstring>

namespace IOS
{
AirPlayStream::~AirPlayStream()
{
    avcodec_parameters_free(&m_params);
}

bool AirPlayStream::AllocParameters()
{
    if (!m_params)
        m_params = avcodec_parameters_alloc();
    return m_params != nullptr;
}

std::uint8_t* AirPlayStream::CopyExtradata(const std::uint8_t* extradata, int size)
{
    if (!extradata || size <= 0)
        return nullptr;
    // The zeroed padding is required by FFmpeg, whose bitstream readers may read past the last
    // byte.
    auto* copy =
        static_cast<std::uint8_t*>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (copy)
        std::memcpy(copy, extradata, static_cast<size_t>(size));
    return copy;
}

void AirPlayStream::SetExtradata(std::uint8_t* copy, int size)
{
    // The parameters own their extradata, so the earlier buffer is freed before it is replaced.
    av_freep(&m_params->extradata);
    m_params->extradata = copy;
    m_params->extradata_size = size;
}

AVCodecParameters* AirPlayStream::CopyParameters()
{
    std::lock_guard<std::mutex> lock(m_endLock);
    if (!m_params)
        return nullptr;
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (copy && avcodec_parameters_copy(copy, m_params) < 0)
        avcodec_parameters_free(&copy);
    return copy;
}

void AirPlayStream::RequestStop()
{
    m_stop = true;
    // The pump sleeps in its pop until a packet or this.
    m_queue->WakeWaiters();
}

void AirPlayStream::StartPump(bool emptyQueue)
{
    if (m_pump)
    {
        RequestStop();
        m_pump->join();
        m_pump.reset();
    }
    // Lowered only after the join; sooner, the old pump could miss the request and the join would
    // hang.
    m_stop = false;
    if (emptyQueue)
        m_queue->Clear();
    m_pump = std::make_unique<std::thread>(&AirPlayStream::PumpThreadProc, this);
}

void AirPlayStream::Stop()
{
    if (m_pump)
    {
        m_pump->join();
        m_pump.reset();
    }
}
} // namespace IOS
