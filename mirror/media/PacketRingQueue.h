#pragma once
// Bounded queue of compressed packets between one producer and one consumer thread. The slots
// are allocated once; packets move in and out by reference, never by copy.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

struct AVPacket;

class PacketRingQueue
{
public:
    explicit PacketRingQueue(int capacity);
    ~PacketRingQueue();
    PacketRingQueue(const PacketRingQueue&) = delete;
    PacketRingQueue& operator=(const PacketRingQueue&) = delete;

    // Moves the packet's reference in (the caller's packet is left empty). A full queue waits
    // up to waitMs for a pop (0: fail at once).
    bool Push(AVPacket* packet, int waitMs);
    // Moves the oldest packet into the caller's empty packet; an empty queue waits up to waitMs.
    bool Pop(AVPacket* packet, int waitMs);
    // As Pop, but waits for as long as it takes: false once `stop` is set. Whoever sets the flag
    // calls WakeWaiters afterwards. A pump idle between packets then sleeps instead of waking
    // up every few milliseconds to look at its flag.
    bool PopUnlessStopped(AVPacket* packet, const std::atomic<bool>& stop);
    // Makes every waiting pop look at its stop flag again.
    void WakeWaiters();
    // Drops every queued packet; does not wake waiters.
    void Clear();

    int Count() const;
    int Capacity() const { return static_cast<int>(m_slots.size()); }

private:
    // Call with the lock held and a packet queued.
    void TakeOldest(AVPacket* packet);

    int m_read = 0;
    int m_write = 0;
    int m_count = 0;
    std::vector<AVPacket*> m_slots;
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
};
