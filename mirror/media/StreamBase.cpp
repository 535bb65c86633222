/*
 * Moves a stream's packets from a source function through its sinks. RunPump opens the sinks,
 * loops over fetched packets, then closes the sinks and calls the end callback on the same thread,
 * whichever way the loop ended. The callback is guarded by m_endLock; the sink list has no lock.
 */
#include "mirror/media/StreamBase.h"

#include "mirror/media/FFmpeg.h"

#include <SDL.h>

#include <algorithm>

void StreamBase::AddSink(PacketSinkBase* sink)
{
    if (sink && std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
        m_sinks.push_back(sink);
}

void StreamBase::ClearSinks()
{
    m_sinks.clear();
}

void StreamBase::SetEndCallback(EndCallback callback)
{
    // Once this returns, the replaced callback is neither running nor called again.
    std::lock_guard<std::mutex> lock(m_endLock);
    m_endCallback = std::move(callback);
}

bool StreamBase::OpenSinks(const AVCodecParameters* params)
{
    bool ok = true;
    for (PacketSinkBase* sink : m_sinks)
        ok = sink->Open(params) && ok;
    return ok;
}

bool StreamBase::PushToSinks(AVPacket* packet, StreamPacketInfo* info)
{
    bool ok = true;
    for (PacketSinkBase* sink : m_sinks)
        ok = sink->Push(packet, info) && ok;
    return ok;
}

void StreamBase::CloseSinks()
{
    for (PacketSinkBase* sink : m_sinks)
        sink->Close();
}

void StreamBase::RunPump(const AVCodecParameters* params, const std::atomic<bool>& stop,
                         const PacketSource& next)
{
    // A refusing sink only skips the loop: the sinks that did open still need the Close below.
    bool ok = OpenSinks(params);
    if (AVPacket* packet = av_packet_alloc())
    {
        while (ok && !stop.load())
        {
            StreamPacketInfo* info = nullptr;
            if (!next(packet, &info))
                break;
            ok = PushToSinks(packet, info);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    CloseSinks();
    CallEndCallback();
    // The sinks may have called SDL on this thread (the sound output does); SDL frees the
    // per-thread data of a thread it did not create only when asked.
    SDL_TLSCleanup();
}

void StreamBase::CallEndCallback()
{
    // The callback runs with the lock held, so it must not call SetEndCallback on this stream:
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_endLock);
    if (m_endCallback)
        m_endCallback();
}
