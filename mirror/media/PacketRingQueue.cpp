/*
 * Moves packet references through a ring of preallocated shells guarded by one mutex, without
 * copying payloads. Producers waiting for room and consumers waiting for data share one condition
 * variable, hence notify_all after each push and pop. A pop hands the payload to the caller and
 * frees the slot at once, so the whole capacity can be filled.
 */
#include "mirror/media/PacketRingQueue.h"

#include "mirror/media/FFmpeg.h"

#include <chrono>

PacketRingQueue::PacketRingQueue(int capacity)
{
    m_slots.resize(capacity > 0 ? capacity : 1);
    for (AVPacket*& slot : m_slots)
        slot = av_packet_alloc();
}

PacketRingQueue::~PacketRingQueue()
{
    for (AVPacket*& slot : m_slots)
        av_packet_free(&slot);
}

bool PacketRingQueue::Push(AVPacket* packet, int waitMs)
{
    const int capacity = Capacity();
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_count >= capacity)
    {
        if (waitMs <= 0)
            return false;
        if (!m_signal.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_count < capacity; }))
            return false;
    }
    AVPacket* slot = m_slots[m_write];
    if (!slot)
        return false;
    av_packet_unref(slot);
    av_packet_move_ref(slot, packet);
    m_write = (m_write + 1) % capacity;
    ++m_count;
    m_signal.notify_all();
    return true;
}

bool PacketRingQueue::Pop(AVPacket* packet, int waitMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_count == 0)
    {
        if (waitMs <= 0)
            return false;
        if (!m_signal.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_count > 0; }))
            return false;
    }
    TakeOldest(packet);
    return true;
}

// The caller must hold m_lock and have checked that the queue is not empty. The move overwrites
// the destination without releasing it, so a packet that still holds a payload would leak it.
void PacketRingQueue::TakeOldest(AVPacket* packet)
{
    av_packet_move_ref(packet, m_slots[m_read]);
    m_read = (m_read + 1) % Capacity();
    --m_count;
    m_signal.notify_all();
}

bool PacketRingQueue::PopUnlessStopped(AVPacket* packet, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The flag is read under the lock that WakeWaiters takes, so a stop set while this thread
    // heads for the wait is never missed.
    m_signal.wait(lock, [&] { return m_count > 0 || stop.load(); });
    // Stop wins over data: packets still queued are left there.
    if (stop.load())
        return false;
    TakeOldest(packet);
    return true;
}

// Set the stop flag before calling this; otherwise the woken threads find their condition
// unchanged and go back to sleep.
void PacketRingQueue::WakeWaiters()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_signal.notify_all();
}

// Does not signal, so a producer waiting for room may notice only at its timeout or the next
// signal.
void PacketRingQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (AVPacket* slot : m_slots)
        av_packet_unref(slot);
    m_read = m_write = m_count = 0;
}

int PacketRingQueue::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}
