#include "mirror/record/VideoEnCodeMission.h"

#include "mirror/record/IWorkNotify.h"
#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MCMuxerBase.h"
#include "mirror/record/MediaCache.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace
{
bool IsPause(int result)
{
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}
} // namespace

VideoEnCodeMission::VideoEnCodeMission(IWorkNotify* notify)
    : m_notify(notify), m_filtered(av_frame_alloc()), m_packet(av_packet_alloc())
{
}

VideoEnCodeMission::~VideoEnCodeMission()
{
    Stop();
    Wait(true);
    av_frame_free(&m_filtered);
    av_packet_free(&m_packet);
}

void VideoEnCodeMission::Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, std::int64_t startTime,
                               MediaCache* cache)
{
    Stop();
    Wait(true);
    m_muxer = muxer;
    m_stream = stream;
    m_encoder = encoder;
    m_startTime = startTime;
    m_cache = cache;
    m_stop.store(false);
    m_running.store(true);
    m_thread = std::make_unique<std::thread>(&VideoEnCodeMission::Run, this);
}

bool VideoEnCodeMission::Wait(bool force)
{
    if (!m_thread)
        return true;
    if (!force && m_running.load())
        return false;
    m_thread->join();
    m_thread.reset();
    return true;
}

MCErrorInfo VideoEnCodeMission::GetLastError() const
{
    if (m_muxer && m_muxer->GetErrorInfo().HasError())
        return m_muxer->GetErrorInfo();
    if (m_encoder && m_encoder->GetErrorInfo().HasError())
        return m_encoder->GetErrorInfo();
    if (m_filter.GetLastError().HasError())
        return m_filter.GetLastError();
    return {};
}

int VideoEnCodeMission::ProcessFrame(AVFrame* picture, AVFrame* paint, bool flush)
{
    AVCodecContext* context = m_encoder->GetCodecContext();
    int state = flush ? 3 : 1;
    int result = 0;
    while (state != 0)
    {
        switch (state)
        {
        case 1:
            result = m_filter.SendFilterFrame(picture, paint);
            state = result >= 0 ? 2 : 0;
            break;
        case 2:
            result = m_filter.GetFilterFrame(m_filtered);
            state = result >= 0 ? 3 : 0;
            break;
        case 3:
            result = m_encoder->SendFrame(flush ? nullptr : m_filtered, nullptr);
            av_frame_unref(m_filtered);
            if (flush)
                result = 0;
            state = result >= 0 ? 4 : 2;
            break;
        case 4:
            result = m_encoder->EnCodeFrame(m_packet);
            state = result >= 0 ? 5 : 2;
            break;
        case 5:
            av_packet_rescale_ts(m_packet, context->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            result = m_muxer->WritePacket(m_packet);
            av_packet_unref(m_packet);
            state = 4;
            break;
        }
        if (result < 0 && !IsPause(result))
            return result;
    }
    return 0;
}

void VideoEnCodeMission::Run()
{
    AVCodecContext* context = m_encoder->GetCodecContext();
    std::int64_t lastTick = -1;
    int result = 0;
    m_filter.Init(context);
    do
    {
        const std::int64_t tick =
            av_rescale_q(m_clock.now() - m_startTime, AVRational{1, 1000000}, context->time_base);
        if (tick <= lastTick)
        {
            m_clock.sleep(10);
            continue;
        }
        lastTick = tick;
        AVFrame* picture = m_cache->GetVideoFrame();
        AVFrame* paint = m_cache->GetPaintFrame();
        if (picture && paint)
        {
            picture->pts = paint->pts = tick;
            result = ProcessFrame(picture, paint, false);
        }
        av_frame_free(&picture);
        av_frame_free(&paint);
        if (result != 0)
            break;
    } while (!m_stop.load());
    if (result == 0)
        result = ProcessFrame(nullptr, nullptr, true);
    av_frame_unref(m_filtered);
    av_packet_unref(m_packet);
    m_running.store(false);
    m_notify->OnWorkEnd(result);
}
