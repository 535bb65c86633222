#include "mirror/record/VideoEnCodeMission.h"

#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MediaCache.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr AVRational kMicroseconds{1, 1000000};

// The tick that has begun at `elapsed` microseconds (never one still to come).
std::int64_t TickAt(std::int64_t elapsed, AVRational timeBase)
{
    return av_rescale_q_rnd(elapsed, kMicroseconds, timeBase,
                            static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

// Microseconds from the start at which `tick` begins.
std::int64_t TimeOf(std::int64_t tick, AVRational timeBase)
{
    return av_rescale_q_rnd(tick, timeBase, kMicroseconds, static_cast<AVRounding>(AV_ROUND_UP));
}
} // namespace

VideoEnCodeMission::VideoEnCodeMission(IWorkNotify* notify) : EnCodeMission(notify), m_direct(av_frame_alloc()) {}

VideoEnCodeMission::~VideoEnCodeMission()
{
    // The thread runs this class's Run: it must end before the filter goes.
    Stop();
    Wait(true);
    av_frame_free(&m_direct);
}

VideoEnCodeMission::TickCounts VideoEnCodeMission::GetTickCounts() const
{
    TickCounts counts;
    counts.taken = m_taken.load();
    counts.dropped = m_dropped.load();
    counts.late = m_late.load();
    if (IsRunning())
        return counts;
    std::uint64_t total = 0;
    for (std::uint32_t n : m_workMs)
        total += n;
    std::uint64_t seen = 0;
    for (std::size_t ms = 0; ms < m_workMs.size() && total > 0; ++ms)
    {
        const std::uint64_t before = seen;
        seen += m_workMs[ms];
        if (before * 2 < total && seen * 2 >= total)
            counts.workP50Ms = static_cast<int>(ms);
        if (before * 100 < total * 99 && seen * 100 >= total * 99)
            counts.workP99Ms = static_cast<int>(ms);
    }
    counts.workMaxMs = m_workMaxMs;
    return counts;
}

int VideoEnCodeMission::ProcessFrame(AVFrame* picture, AVFrame* paint, bool flush)
{
    if (flush)
        return EnCodeFiltered(0, true);
    if (!paint && m_filter.MatchesOutput(picture))
    {
        // Nothing to lay over and nothing to scale: the graph would only copy the picture.
        av_frame_move_ref(m_direct, picture);
        return EnCodeFiltered(0, false);
    }
    return EnCodeFiltered(m_filter.SendFilterFrame(picture, paint), false);
}

int VideoEnCodeMission::TakeFiltered()
{
    if (m_direct->buf[0])
    {
        av_frame_move_ref(m_filtered, m_direct);
        return 0;
    }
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

void VideoEnCodeMission::TakeTick(std::int64_t tick)
{
    AVFrame* picture = m_cache->GetVideoFrame();
    if (!picture)
        return; // no picture yet: this tick has no frame
    AVFrame* paint = m_cache->GetDrawnPaintFrame();
    picture->pts = tick;
    if (paint)
        paint->pts = tick;
    if (m_queue.Push(PictureQueue::Entry{picture, paint}))
    {
        m_taken.fetch_add(1);
        return;
    }
    m_dropped.fetch_add(1);
    av_frame_free(&picture);
    av_frame_free(&paint);
}

void VideoEnCodeMission::TakeTicks(AVRational timeBase)
{
    pthread_setname_np(pthread_self(), "rec-ticker");
    std::int64_t next = 0;
    for (;;)
    {
        const std::int64_t tick = TickAt(m_clock.now() - m_startTime, timeBase);
        if (tick >= next)
        {
            if (tick > next)
                m_late.fetch_add(tick - next);
            TakeTick(tick);
            next = tick + 1;
        }
        if (m_stop.load())
            break;
        m_clock.sleepUntil(m_startTime + TimeOf(next, timeBase));
    }
    m_queue.Close();
}

int VideoEnCodeMission::Run()
{
    pthread_setname_np(pthread_self(), "rec-video");
    AVCodecContext* context = m_encoder->GetCodecContext();
    m_packets = 0;
    m_firstPts = AV_NOPTS_VALUE;
    m_taken.store(0);
    m_dropped.store(0);
    m_late.store(0);
    m_filter.Init(context);
    m_queue.Reset(m_clock.idle);
    std::thread ticker(&VideoEnCodeMission::TakeTicks, this, context->time_base);

    int result = 0;
    m_workMs.fill(0);
    m_workMaxMs = 0;
    PictureQueue::Entry entry;
    while (m_queue.Pop(entry))
    {
        const auto begun = std::chrono::steady_clock::now();
        result = ProcessFrame(entry.picture, entry.paint, false);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)
                            .count();
        ++m_workMs[std::min<std::size_t>(static_cast<std::size_t>(ms), m_workMs.size() - 1)];
        m_workMaxMs = std::max(m_workMaxMs, static_cast<int>(ms));
        av_frame_free(&entry.picture);
        av_frame_free(&entry.paint);
        av_frame_unref(m_direct);
        if (result != 0)
        {
            // The ticker ends at its next tick; what it still queues is freed with the queue.
            m_stop.store(true);
            if (m_clock.idle)
                m_clock.idle(true);
            break;
        }
    }
    ticker.join();
    m_queue.Reset(nullptr);
    if (result == 0)
        result = ProcessFrame(nullptr, nullptr, true);
    const TickCounts counts = GetTickCounts();
    if (counts.dropped > 0 || counts.late > 0)
        av_log(nullptr, AV_LOG_WARNING,
               "recording: %lld of %lld ticks dropped (encoder behind), %lld passed late; slowest picture %d ms\n",
               static_cast<long long>(counts.dropped), static_cast<long long>(counts.taken + counts.dropped),
               static_cast<long long>(counts.late), m_workMaxMs);
    return result;
}
