#pragma once
// A bounded queue of picture references between the video worker's ticker and its encoding
// thread. Pushing never waits (a full queue refuses, so the ticker keeps its pace); popping
// waits until a picture comes or the queue is closed. The slots are allocated once.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

struct AVFrame;

class PictureQueue
{
public:
    // A picture and its paint layer (null when nothing is drawn), both owned references.
    struct Entry
    {
        AVFrame* picture = nullptr;
        AVFrame* paint = nullptr;
    };

    explicit PictureQueue(std::size_t capacity);
    ~PictureQueue();
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // Frees what is left and opens the queue again. `idle` (may be empty) is told, under the
    // queue's lock, when the consumer starts waiting (true) and when a push ends its wait (false).
    void Reset(std::function<void(bool)> idle);
    // False when the queue is full or closed; the entry then stays the caller's.
    bool Push(const Entry& entry);
    // Waits for an entry; false once the queue is closed and empty.
    bool Pop(Entry& out);
    // No more pushes; Pop hands out what is left.
    void Close();
    std::size_t Capacity() const { return m_slots.size(); }

private:
    void FreeAll();

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<Entry> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    bool m_closed = false;
    bool m_waiting = false;
    std::function<void(bool)> m_idle;
};
