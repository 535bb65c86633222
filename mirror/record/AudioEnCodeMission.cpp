/*
 * Paces recorded audio against the clock and passes it through the filter to the encoder. Run
 * takes cached frames or makes silence, ProcessFrame sends them into m_filter, and TakeFiltered
 * stamps the frames that come out. Run compares m_nextPts, the track position in samples, with the
 * elapsed time to decide whether to fill, drop or jump.
 */
#include "mirror/record/AudioEnCodeMission.h"

#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MediaCache.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <pthread.h>

AudioEnCodeMission::AudioEnCodeMission(IWorkNotify* notify) : EnCodeMission(notify) {}

AudioEnCodeMission::~AudioEnCodeMission()
{
    // The thread runs this class's Run: it must end before the filter goes.
    Stop();
    Wait(true);
}

int AudioEnCodeMission::ProcessFrame(AVFrame* frame, bool flush)
{
    return EnCodeFiltered(flush ? 0 : m_filter.SendFilterFrame(frame), flush);
}

int AudioEnCodeMission::TakeFiltered()
{
    const int result = m_filter.GetFilterFrame(m_filtered);
    if (result >= 0)
    {
        // Timestamps count samples, not arrival times: with 1024-sample frames they run 0, 1024,
        // 2048.
        m_filtered->pts = m_nextPts;
        m_nextPts += m_filtered->nb_samples;
    }
    return result;
}

int AudioEnCodeMission::Run()
{
    pthread_setname_np(pthread_self(), "rec-audio");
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
            // Silence is due only once the whole next frame is overdue: at position 0 with 1024
            // samples and a time base of 1/48000, after 21333 microseconds.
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
        // With 1024-sample frames, position 1024 and now 5000 lie 3976 apart, more than the 3072
        // allowed, so the next frame is stamped 5000.
        if (now > m_nextPts + 3 * frameSize)
            m_nextPts = now;
        else if (now - m_nextPts < frameSize)
            m_clock.sleep(static_cast<int>(frameMs / 2));
    }
    if (result == 0)
        result = ProcessFrame(nullptr, true);
    return result;
}
