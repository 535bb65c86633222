/*
 * Feeds a list of packets through RunPump on a thread of its own. Start joins the last run, resets
 * the flags and launches Pump, whose callback hands over one item per call and returns false past
 * the last. m_waitLock and m_wake link the pump with RequestStop and WaitAllPushed. Stop only
 * joins, so a kept-open stream needs RequestStop first.
 */
#include "tests/support/PacketListStream.h"

#include "mirror/media/FFmpeg.h"

#include <chrono>

namespace TestMedia
{
PacketListStream::PacketListStream(const AVCodecParameters* params)
{
    if (params)
    {
        m_params = avcodec_parameters_alloc();
        if (m_params)
            avcodec_parameters_copy(m_params, params);
    }
}

PacketListStream::~PacketListStream()
{
    // A kept-open pump waits for this request; Stop alone would join forever. m_params goes last,
    // as the pump uses it.
    RequestStop();
    Stop();
    avcodec_parameters_free(&m_params);
}

void PacketListStream::Add(MediaPacket packet, std::optional<StreamPacketInfo> info)
{
    m_items.push_back(Item{std::move(packet), std::move(info)});
}

void PacketListStream::Add(const std::vector<MediaPacket>& packets)
{
    for (const MediaPacket& p : packets)
        Add(p);
}

void PacketListStream::RequestStop()
{
    std::lock_guard<std::mutex> lock(m_waitLock);
    // Set under the lock, so the pump cannot test the flag, miss this wake and then sleep on.
    m_stop = true;
    m_wake.notify_all();
}

bool PacketListStream::WaitAllPushed(int ms)
{
    std::unique_lock<std::mutex> lock(m_waitLock);
    // m_ended cuts the wait short when the pump stopped early; a timeout also gives false.
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_allPushed || m_ended; });
    return m_allPushed;
}

bool PacketListStream::Start()
{
    Stop();
    m_stop = false;
    m_sent = 0;
    {
        std::lock_guard<std::mutex> lock(m_waitLock);
        m_allPushed = false;
        m_ended = false;
    }
    m_thread = std::thread([this] { Pump(); });
    return true;
}

void PacketListStream::Stop()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool PacketListStream::EndLockHeld()
{
    if (!m_endLock.try_lock())
        return true;
    m_endLock.unlock();
    return false;
}

void PacketListStream::Pump()
{
    std::size_t next = 0;
    RunPump(m_params, m_stop,
            [&](AVPacket* packet, StreamPacketInfo** info)
            {
                if (next >= m_items.size())
                {
                    std::unique_lock<std::mutex> lock(m_waitLock);
                    m_allPushed = true;
                    m_wake.notify_all();
                    if (m_keepOpen)
                        m_wake.wait(lock, [&] { return m_stop.load(); });
                    return false;
                }
                // *info points into m_items, which is read without a lock, so nothing may be added
                // while the pump runs.
                Item& item = m_items[next++];
                if (!item.packet.ToAVPacket(packet))
                    return false;
                *info = item.info ? &*item.info : nullptr;
                ++m_sent;
                return true;
            });
    std::lock_guard<std::mutex> lock(m_waitLock);
    m_ended = true;
    m_wake.notify_all();
}
} // namespace TestMedia
