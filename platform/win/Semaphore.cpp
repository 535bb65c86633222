/*
 * Implements a semaphore as a count guarded by a mutex, with a condition variable for the waiters.
 * CreateSemaphoreW checks the arguments and registers the object under a handle; ReleaseSemaphore
 * looks it up again and raises the count, which Wait takes down by one.
 */
#include "platform/win/Semaphore.h"

#include "platform/win/WinError.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
class SemaphoreObject : public WinHandle::Object, public WinHandle::Waitable
{
public:
    SemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}

    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Tested again under the lock after each wake-up, since another waiter may have taken the
        // count first.
        auto ready = [this] { return m_count > 0; };
        if (milliseconds == INFINITE)
            m_cv.wait(lock, ready);
        else if (!m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
            return WAIT_TIMEOUT;
        --m_count;
        return WAIT_OBJECT_0;
    }

    DWORD Release(LONG count, LONG* previous)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Written as a subtraction because the sum could overflow a LONG. With a maximum of 10 and
        // a count of 8, releasing 3 fails as 3 > 2.
        if (count > m_maximum - m_count)
            return ERROR_TOO_MANY_POSTS;
        if (previous)
            *previous = m_count;
        m_count += count;
        // One release can free several waiters, so all are woken and those that find the count at
        // 0 wait on.
        m_cv.notify_all();
        return ERROR_SUCCESS;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    LONG m_count;
    const LONG m_maximum;
};
} // namespace

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, const wchar_t* name)
{
    if (initialCount < 0 || maximumCount < 1 || initialCount > maximumCount || (name && *name))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return WinHandle::Register(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount)
{
    // The cast gives null for a handle to another kind of object.
    auto object = std::dynamic_pointer_cast<SemaphoreObject>(WinHandle::Lookup(semaphore));
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (releaseCount < 1)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD err = object->Release(releaseCount, previousCount);
    if (err != ERROR_SUCCESS)
    {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}
