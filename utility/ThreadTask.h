/*
 * Runs one task on its own thread and joins that thread before the object goes away. SetTask comes
 * first, since it clears the stop flags; SetStopFlag follows, then start, which lowers the flags
 * and hands the task to the thread. Stop raises them and joins, so a task that ignores its flag
 * keeps the caller waiting. The flags are borrowed and must stay alive until Reset lets go of
 * them.
 */
#pragma once
// One thread running one packaged task, with optional stop flags that start and stop set.
#include "platform/win/MessageBox.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <sstream>
#include <thread>

template <typename R> class threadtask
{
public:
    threadtask() = default;
    ~threadtask() { Stop(); }
    threadtask(const threadtask&) = delete;
    threadtask& operator=(const threadtask&) = delete;
    threadtask(threadtask&& other) noexcept { *this = std::move(other); }
    threadtask& operator=(threadtask&& other) noexcept
    {
        if (this != &other)
        {
            // Assigning to a thread object that is still joinable would terminate the program, so
            // the current thread is stopped and joined first.
            Stop();
            m_task = std::move(other.m_task);
            m_future = std::move(other.m_future);
            m_thread = std::move(other.m_thread);
            m_stop = other.m_stop;
            m_atomicStop = other.m_atomicStop;
            m_id = other.m_id;
            // The source lets go of the flags; otherwise its destructor would raise them and stop
            // the task that now belongs here.
            other.m_stop = nullptr;
            other.m_atomicStop = nullptr;
            other.m_id = 0;
        }
        return *this;
    }

    void SetTask(std::packaged_task<R()> task)
    {
        Reset();
        m_task = std::move(task);
        m_future = m_task.get_future();
    }
    void SetStopFlag(bool* flag) { m_stop = flag; }
    void SetStopFlag(std::atomic<bool>* flag) { m_atomicStop = flag; }

    bool start()
    {
        if (IsRunning(0))
            return true;
        // Starting moves the task out, so after a finished run this returns false until SetTask
        // supplies a new one.
        if (!m_task.valid())
            return false;
        if (m_stop)
            *m_stop = false;
        if (m_atomicStop)
            *m_atomicStop = false;
        try
        {
            m_thread = std::thread(std::move(m_task));
            if (!m_thread.joinable())
                throw "threadtask<bool>::start";
        }
        catch (...)
        {
            return false;
        }
        m_id = ToNumber(m_thread.get_id());
        return true;
    }

    bool IsRunning(int waitMs) const
    {
        if (m_id == 0 || !m_future.valid())
            return false;
        // A wait of 0 just polls. An exception in the task also makes the future ready, so it
        // counts as finished.
        return m_future.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready;
    }

    void Stop()
    {
        if (m_stop)
            *m_stop = true;
        if (m_atomicStop)
            *m_atomicStop = true;
        Reset();
    }

    void Reset()
    {
        Join();
        m_future = std::future<R>();
        m_stop = nullptr;
        m_atomicStop = nullptr;
        m_id = 0;
    }

    void Join()
    {
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id())
        {
            // A thread cannot join itself; let it finish on its own instead of aborting the program.
            MessageBoxW(nullptr, L"thread id is same", L"err", MB_SYSTEMMODAL);
            m_thread.detach();
            return;
        }
        m_thread.join();
    }

    std::uint64_t GetThreadId() const { return m_id; }

private:
    static std::uint64_t ToNumber(std::thread::id id)
    {
        std::ostringstream s;
        s << id;
        std::uint64_t n = 0;
        std::istringstream(s.str()) >> n;
        return n;
    }

    std::packaged_task<R()> m_task;
    std::future<R> m_future;
    std::thread m_thread;
    bool* m_stop = nullptr;
    std::atomic<bool>* m_atomicStop = nullptr;
    std::uint64_t m_id = 0;
};
