/*
 * Keeps owned frame pairs in a ring and hands them out in push order. Push and Pop work under one
 * lock, and the idle callback runs with it held, so a callback that calls back into them would
 * deadlock.
 */
#include "mirror/record/PictureQueue.h"

extern "C"
{
#include <libavutil/frame.h>
}

PictureQueue::PictureQueue(std::size_t capacity) : m_slots(capacity > 0 ? capacity : 1) {}

PictureQueue::~PictureQueue()
{
    FreeAll();
}

void PictureQueue::FreeAll()
{
    for (Entry& entry : m_slots)
    {
        av_frame_free(&entry.picture);
        av_frame_free(&entry.paint);
    }
    m_head = m_count = 0;
}

void PictureQueue::Reset(std::function<void(bool)> idle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    FreeAll();
    m_closed = false;
    m_waiting = false;
    m_idle = std::move(idle);
}

bool PictureQueue::Push(const Entry& entry)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed || m_count == m_slots.size())
            return false;
        // The tail wraps: with 4 slots, head 3 and count 2, the entry goes to slot (3 + 2) % 4 =
        // 1.
        m_slots[(m_head + m_count) % m_slots.size()] = entry;
        ++m_count;
        // Cleared here rather than in Pop, so the consumer counts as busy before it has even
        // woken.
        if (m_waiting)
        {
            m_waiting = false;
            if (m_idle)
                m_idle(false);
        }
    }
    m_ready.notify_one();
    return true;
}

bool PictureQueue::Pop(Entry& out)
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (m_count == 0 && !m_closed)
    {
        if (!m_waiting)
        {
            m_waiting = true;
            if (m_idle)
                m_idle(true);
        }
        m_ready.wait(guard);
    }
    if (m_count == 0)
        return false;
    if (m_waiting)
    {
        // Woken by the close while an entry was still pushed before it.
        m_waiting = false;
        if (m_idle)
            m_idle(false);
    }
    out = m_slots[m_head];
    // Ownership has passed to the caller; a leftover pointer would be freed a second time by
    // FreeAll.
    m_slots[m_head] = Entry{};
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    return true;
}

void PictureQueue::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    m_ready.notify_all();
}
