#pragma once
// Bounded queue of compressed packets between one producer and one consumer thread. The slots
// are allocated once; packets move in and out by reference, never by copy.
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
    // Drops every queued packet; does not wake waiters.
    void Clear();

    int Count() const;
    int Capacity() const { return static_cast<int>(m_slots.size()); }

private:
    int m_read = 0;
    int m_write = 0;
    int m_count = 0;
    std::vector<AVPacket*> m_slots;
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
};
