#include "mirror/record/VideoEnCodeMission.h"

#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MediaCache.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

VideoEnCodeMission::VideoEnCodeMission(IWorkNotify* notify) : EnCodeMission(notify) {}

VideoEnCodeMission::~VideoEnCodeMission()
{
    // The thread runs this class's Run: it must end before the filter goes.
    Stop();
    Wait(true);
}

int VideoEnCodeMission::ProcessFrame(AVFrame* picture, AVFrame* paint, bool flush)
{
    return EnCodeFiltered(flush ? 0 : m_filter.SendFilterFrame(picture, paint), flush);
}

int VideoEnCodeMission::TakeFiltered()
{
    return m_filter.GetFilterFrame(m_filtered);
}

void VideoEnCodeMission::OnEncodedPacket(AVPacket* packet)
{
    // An encoder that reorders pictures starts its decode times before the first picture by the
    // time between its first pictures (H.264: first to third). Containers that cannot store
    // negative times shift the whole file by that much, so a slow first pass (ticks skipped)
    // would add that stall as a blank lead-in to the file. One tick per reordered picture is
    // enough room: the decode times stay increasing and never after the presentation times.
    const std::int64_t index = m_packets++;
    if (index == 0)
        m_firstPts = packet->pts;
    const int delay = m_encoder->GetCodecContext()->has_b_frames;
    if (index < delay && packet->dts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
        m_firstPts != AV_NOPTS_VALUE)
    {
        const std::int64_t earliest = m_firstPts - delay + index;
        if (packet->dts < earliest && earliest <= packet->pts)
            packet->dts = earliest;
    }
}

int VideoEnCodeMission::Run()
{
    AVCodecContext* context = m_encoder->GetCodecContext();
    std::int64_t lastTick = -1;
    m_packets = 0;
    m_firstPts = AV_NOPTS_VALUE;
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
    return result;
}
