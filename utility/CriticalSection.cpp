/*
 * Wraps a recursive mutex and records which thread holds it, so that Leave can check ownership
 * first.
 */
#include "utility/CriticalSection.h"

void CCriticalSection::Enter()
{
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
}

bool CCriticalSection::TryEnter()
{
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
    return true;
}

void CCriticalSection::Leave()
{
    if (!IsOwnedByCurrentThread())
        return;
    // The owner is cleared before unlocking; afterwards another thread may already have stored its
    // own id.
    if (--m_depth == 0)
        m_owner.store(std::thread::id{});
    m_mutex.unlock();
}

bool CCriticalSection::IsOwnedByCurrentThread() const
{
    return m_owner.load() == std::this_thread::get_id();
}
