#include "mirror/record/AudioEnCodeMission.h"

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

AudioEnCodeMission::AudioEnCodeMission(IWorkNotify* notify)
    : m_notify(notify), m_filtered(av_frame_alloc()), m_packet(av_packet_alloc())
{
}

AudioEnCodeMission::~AudioEnCodeMission()
{
    Stop();
    Wait(true);
    av_frame_free(&m_filtered);
    av_packet_free(&m_packet);
}

void AudioEnCodeMission::Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, std::int64_t startTime,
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
    m_thread = std::make_unique<std::thread>(&AudioEnCodeMission::Run, this);
}

bool AudioEnCodeMission::Wait(bool force)
{
    if (!m_thread)
        return true;
    if (!force && m_running.load())
        return false;
    m_thread->join();
    m_thread.reset();
    return true;
}

MCErrorInfo AudioEnCodeMission::GetLastError() const
{
    if (m_muxer && m_muxer->GetErrorInfo().HasError())
        return m_muxer->GetErrorInfo();
    if (m_encoder && m_encoder->GetErrorInfo().HasError())
        return m_encoder->GetErrorInfo();
    if (m_filter.GetLastError().HasError())
        return m_filter.GetLastError();
    return {};
}

int AudioEnCodeMission::ProcessFrame(AVFrame* frame, bool flush)
{
    AVCodecContext* context = m_encoder->GetCodecContext();
    int state = flush ? 3 : 1;
    int result = 0;
    while (state != 0)
    {
        switch (state)
        {
        case 1:
            result = m_filter.SendFilterFrame(frame);
            state = result >= 0 ? 2 : 0;
            break;
        case 2:
            result = m_filter.GetFilterFrame(m_filtered);
            if (result >= 0)
            {
                m_filtered->pts = m_nextPts;
                m_nextPts += m_filtered->nb_samples;
                state = 3;
            }
            else
                state = 0;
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

void AudioEnCodeMission::Run()
{
    AVCodecContext* context = m_encoder->GetCodecContext();
    const AVRational timeBase = context->time_base;
    m_nextPts = 0;
    const std::int64_t frameSize = context->frame_size > 0 ? context->frame_size : 1024;
    const std::int64_t frameMs = av_rescale_q(frameSize, timeBase, AVRational{1, 1000});

    int result = m_filter.Init(context);
    while (result == 0 && !m_stop.load())
    {
        AVFrame* frame = m_cache->GetAudioFrame();
        if (!frame)
        {
            const std::int64_t elapsed = m_clock.now() - m_startTime;
            if (elapsed > av_rescale_q(m_nextPts + frameSize, timeBase, AVRational{1, 1000000}))
            {
                result = m_filter.MakeEmptyVoice(frameMs * 1000, &frame);
                if (result < 0)
                    break;
            }
        }
        const std::int64_t now = av_rescale_q(m_clock.now() - m_startTime, AVRational{1, 1000000}, timeBase);
        if (frame)
        {
            if (m_nextPts > now + 3 * frameSize)
            {
                av_frame_free(&frame);
                continue;
            }
            result = ProcessFrame(frame, false);
            av_frame_free(&frame);
            if (result < 0)
                break;
        }
        if (now > m_nextPts + 3 * frameSize)
            m_nextPts = now;
        else if (now - m_nextPts < frameSize)
            m_clock.sleep(static_cast<int>(frameMs / 2));
    }
    if (result == 0)
        result = ProcessFrame(nullptr, true);
    av_frame_unref(m_filtered);
    av_packet_unref(m_packet);
    m_running.store(false);
    m_notify->OnWorkEnd(result);
}
