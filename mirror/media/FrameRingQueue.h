#pragma once
// Bounded queue of decoded frames between one producer and one consumer thread, keeping the
// playing time of the queued audio. A popped frame stays readable in its slot: with a reserve
// of 1 the next push can never refill the slot popped last, so the consumer may read it in
// place until its next Peek.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVFrame;

class FrameRingQueue
{
public:
    FrameRingQueue(int capacity, int reserve);
    ~FrameRingQueue();
    FrameRingQueue(const FrameRingQueue&) = delete;
    FrameRingQueue& operator=(const FrameRingQueue&) = delete;

    // Moves the frame's reference in (the caller's frame is left empty). The queue is full
    // when count + reserve reaches the capacity; then it waits up to waitMs for a pop.
    bool Push(AVFrame* frame, int waitMs);
    // The oldest queued frame, left in the queue; null when empty.
    AVFrame* Peek();
    // Drops the oldest frame from the count; its data stays in the slot.
    void Pop();
    // Microseconds of queued audio.
    std::int64_t Duration() const;
    // Drops every frame; does not wake waiters.
    void Clear();

    int Count() const;

    // Playing time of one frame in microseconds (0 for pictures).
    static std::int64_t FrameDuration(const AVFrame* frame);

private:
    int m_count = 0;
    std::int64_t m_duration = 0;
    int m_read = 0;
    int m_write = 0;
    int m_reserve = 0;
    std::vector<AVFrame*> m_slots;
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
};
