/*
 * Passes frames through a ring of preallocated AVFrame shells guarded by one mutex. Push moves a
 * reference into the write slot and adds its playing time; Peek and Pop work on the read slot. Pop
 * only moves the index, so the data remains until the slot is refilled or cleared. A Push that
 * finds no room waits on the condition variable that Pop signals.
 */
#include "mirror/media/FrameRingQueue.h"

#include "mirror/media/FFmpeg.h"

#include <chrono>

FrameRingQueue::FrameRingQueue(int capacity, int reserve) : m_reserve(reserve < 0 ? 0 : reserve)
{
    m_slots.resize(capacity > 0 ? capacity : 1);
    for (AVFrame*& slot : m_slots)
        slot = av_frame_alloc();
}

FrameRingQueue::~FrameRingQueue()
{
    for (AVFrame*& slot : m_slots)
        av_frame_free(&slot);
}

std::int64_t FrameRingQueue::FrameDuration(const AVFrame* frame)
{
    if (!frame || frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return 0;
    return av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, AVRational{1, 1000000});
}

bool FrameRingQueue::Push(AVFrame* frame, int waitMs)
{
    const int capacity = static_cast<int>(m_slots.size());
    std::unique_lock<std::mutex> lock(m_lock);
    // With capacity 100 and reserve 1 a push needs a count of at most 98, so 99 frames fit and the
    // slot popped last stays out of reach.
    auto hasRoom = [&] { return m_count + m_reserve < capacity; };
    if (!hasRoom())
    {
        if (waitMs <= 0)
            return false;
        if (!m_signal.wait_for(lock, std::chrono::milliseconds(waitMs), hasRoom))
            return false;
    }
    AVFrame* slot = m_slots[m_write];
    if (!slot)
        return false;
    // Measured before the move below, which empties the caller's frame.
    m_duration += FrameDuration(frame);
    av_frame_unref(slot);
    av_frame_move_ref(slot, frame);
    m_write = (m_write + 1) % capacity;
    ++m_count;
    m_signal.notify_all();
    return true;
}

AVFrame* FrameRingQueue::Peek()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count > 0 ? m_slots[m_read] : nullptr;
}

void FrameRingQueue::Pop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count <= 0)
        return;
    // Must subtract what Push added, so a peeked frame's sample count and rate must not be altered
    // before Pop, or the total drifts.
    m_duration -= FrameDuration(m_slots[m_read]);
    m_read = (m_read + 1) % static_cast<int>(m_slots.size());
    --m_count;
    m_signal.notify_all();
}

std::int64_t FrameRingQueue::Duration() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_duration;
}

void FrameRingQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (AVFrame* slot : m_slots)
        av_frame_unref(slot);
    m_count = m_read = m_write = 0;
    m_duration = 0;
}

int FrameRingQueue::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}
