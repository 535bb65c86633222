/*
 * Runs one worker thread that turns filtered frames into packets and hands them to the muxer.
 * Start sets the job's pointers and launches ThreadMain, which runs the derived worker's Run and
 * reports its result to the notify. EnCodeFiltered is the shared pump between filter, encoder and
 * muxer. The thread reads the job's plain pointers without a lock, so they change just after a
 * join.
 */
#include "mirror/record/EnCodeMission.h"

#include "mirror/record/IWorkNotify.h"
#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MCMuxerBase.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace
{
bool IsPause(int result)
{
    // EAGAIN asks for more input and EOF means drained; both end a step without failing the run.
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}
} // namespace

EnCodeMission::EnCodeMission(IWorkNotify* notify)
    : m_filtered(av_frame_alloc()), m_packet(av_packet_alloc()), m_notify(notify)
{
}

EnCodeMission::~EnCodeMission()
{
    av_frame_free(&m_filtered);
    av_packet_free(&m_packet);
}

void EnCodeMission::Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder,
                          std::int64_t startTime, MediaCache* cache, bool stopped)
{
    Stop();
    Wait(true);
    m_muxer = muxer;
    m_stream = stream;
    m_encoder = encoder;
    m_startTime = startTime;
    m_cache = cache;
    // Set after the join, because the Stop above left the flag true.
    m_stop.store(stopped);
    m_running.store(true);
    m_thread = std::make_unique<std::thread>(&EnCodeMission::ThreadMain, this);
}

bool EnCodeMission::Wait(bool force)
{
    if (!m_thread)
        return true;
    if (!force && m_running.load())
        return false;
    m_thread->join();
    m_thread.reset();
    return true;
}

MCErrorInfo EnCodeMission::GetLastError() const
{
    if (m_muxer && m_muxer->GetErrorInfo().HasError())
        return m_muxer->GetErrorInfo();
    if (m_encoder && m_encoder->GetErrorInfo().HasError())
        return m_encoder->GetErrorInfo();
    if (FilterError().HasError())
        return FilterError();
    return {};
}

// A state machine: 1 checks the input's result, 2 takes a filtered frame, 3 sends it, 4 receives a
// packet, 5 writes it. States 4 and 5 alternate until the encoder pauses, then 2 asks for the next
// frame; the loop ends when the filter has none.
int EnCodeMission::EnCodeFiltered(int sent, bool flush)
{
    AVCodecContext* context = m_encoder->GetCodecContext();
    int state = flush ? 3 : 1;
    int result = sent;
    while (state != 0)
    {
        switch (state)
        {
        case 1:
            state = result >= 0 ? 2 : 0;
            break;
        case 2:
            result = TakeFiltered();
            state = result >= 0 ? 3 : 0;
            break;
        case 3:
            result = m_encoder->SendFrame(flush ? nullptr : m_filtered, nullptr);
            av_frame_unref(m_filtered);
            // The drain goes on to state 4 whatever the null send returned, so packets still held
            // are collected.
            if (flush)
                result = 0;
            state = result >= 0 ? 4 : 2;
            break;
        case 4:
            result = m_encoder->EnCodeFrame(m_packet);
            state = result >= 0 ? 5 : 2;
            break;
        case 5:
            OnEncodedPacket(m_packet);
            // With an encoder base of 1/30 and a stream base of 1/15360, a timestamp of 3 becomes
            // 1536.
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

void EnCodeMission::ThreadMain()
{
    const int result = Run();
    av_frame_unref(m_filtered);
    av_packet_unref(m_packet);
    // Cleared before the notify call, so Wait(false) may already join and then blocks until
    // OnWorkEnd returns.
    m_running.store(false);
    m_notify->OnWorkEnd(result);
}
