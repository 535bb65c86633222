#pragma once
// A stack of pushed pools (styles, skins) shared by the threads that look things up: readers take
// a copy of the stack, so no lock is held while a pool is asked.
#include "platform/soui/base/SObjRef.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace SOUI
{
template <class Pool>
class SPoolStack
{
public:
    void Push(Pool* pool)
    {
        if (!pool)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_stack.emplace_back(pool);
    }
    // Removes that pool wherever it is on the stack; false when it is not there.
    bool Pop(Pool* pool)
    {
        CAutoRefPtr<Pool> gone; // released after the lock
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find_if(m_stack.rbegin(), m_stack.rend(), [&](const auto& p) { return p.get() == pool; });
        if (it == m_stack.rend())
            return false;
        gone = *it;
        m_stack.erase(std::next(it).base());
        return true;
    }
    // Oldest first.
    std::vector<CAutoRefPtr<Pool>> Snapshot() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stack;
    }
    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stack.size();
    }

private:
    mutable std::mutex m_lock;
    std::vector<CAutoRefPtr<Pool>> m_stack;
};
} // namespace SOUI
