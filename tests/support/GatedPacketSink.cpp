/*
 * Records what a pump thread does to a packet sink and can block that thread inside Push. All
 * recorded state is guarded by m_lock, and each recorded change notifies m_changed, on which both
 * the blocked Push and the Wait methods sleep. A test calls Hold, waits with WaitHeld, looks at
 * the state and then calls Release.
 */
#include "tests/support/GatedPacketSink.h"

#include "mirror/media/FFmpeg.h"

#include <chrono>

namespace TestMedia
{
bool GatedPacketSink::Open(const AVCodecParameters* params)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_codecs.push_back(params ? static_cast<int>(params->codec_id) : -1);
    m_changed.notify_all();
    return openResult;
}

void GatedPacketSink::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_closes;
    m_changed.notify_all();
}

bool GatedPacketSink::Push(AVPacket* packet, StreamPacketInfo* info)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Announced before waiting, so WaitHeld can wake while the push is still inside.
    m_held = m_hold;
    m_changed.notify_all();
    // The wait gives up m_lock, so the test can still call Release and the reading methods.
    m_changed.wait(lock, [&] { return !m_hold; });
    m_held = false;
    // The index is taken before the packet is added, and a refused packet is recorded too:
    // refuseAt 0 refuses the first one.
    const int index = static_cast<int>(m_bytes.size());
    m_bytes.push_back(packet->size > 0 ? packet->data[0] : -1);
    StreamPacketInfo copy;
    if (info)
        copy = *info;
    else
        copy.mediaType = 0;
    m_infos.push_back(copy);
    m_changed.notify_all();
    return index != refuseAt;
}

void GatedPacketSink::Hold()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // No notification is needed, since no wait is for m_hold to become true.
    m_hold = true;
}

void GatedPacketSink::Release()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = false;
    m_changed.notify_all();
}

bool GatedPacketSink::WaitHeld(int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Returns at once if the condition already holds, and false if the time runs out first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_held; });
}

bool GatedPacketSink::WaitPackets(std::size_t count, int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bytes.size() >= count; });
}

bool GatedPacketSink::WaitCloses(int count, int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_closes >= count; });
}

std::vector<int> GatedPacketSink::Bytes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

std::vector<StreamPacketInfo> GatedPacketSink::Infos()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_infos;
}

std::vector<int> GatedPacketSink::OpenedCodecs()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_codecs;
}

int GatedPacketSink::Closes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closes;
}
} // namespace TestMedia
