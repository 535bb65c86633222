/*
 * Keeps one dispatcher per container window in a process-wide map, and in each dispatcher a map
 * from kit window number to a counted drop target. The map of hosts and each dispatcher have
 * separate mutexes, so work on one container's targets does not block another's. Targets that are
 * replaced, revoked or dropped with their host are released only after the mutex involved is
 * unlocked.
 */
#include "platform/soui/core/SDropTarget.h"

#include <memory>

namespace SOUI
{
namespace
{
std::mutex g_hostsLock;
std::map<HWND, std::unique_ptr<SDropTargetDispatcher>>& Hosts()
{
    static std::map<HWND, std::unique_ptr<SDropTargetDispatcher>> hosts;
    return hosts;
}
} // namespace

SDropTargetDispatcher& SDropTargetDispatcher::ForHost(HWND host)
{
    std::lock_guard<std::mutex> lock(g_hostsLock);
    // Indexing inserts an empty pointer for a new host, which the next step fills while the lock
    // is still held.
    auto& d = Hosts()[host];
    if (!d)
        d = std::make_unique<SDropTargetDispatcher>();
    return *d;
}

void SDropTargetDispatcher::RemoveHost(HWND host)
{
    std::unique_ptr<SDropTargetDispatcher> gone;
    {
        std::lock_guard<std::mutex> lock(g_hostsLock);
        auto it = Hosts().find(host);
        if (it == Hosts().end())
            return;
        gone = std::move(it->second);
        Hosts().erase(it);
    }
    // The targets are released outside the lock: a target's destructor may register again.
}

BOOL SDropTargetDispatcher::RegisterDragDrop(DWORD swnd, IDropTarget* target)
{
    if (swnd == 0 || !target)
        return FALSE;
    // Declared outside the locked block, so the replaced target loses this last reference after
    // m_lock is free and its destructor can call the dispatcher again.
    CAutoRefPtr<IDropTarget> old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto& slot = m_targets[swnd];
        old = slot;
        slot = target;
    }
    return TRUE;
}

BOOL SDropTargetDispatcher::RevokeDragDrop(DWORD swnd)
{
    // Declared before the guard: locals are destroyed in reverse order, so the mutex unlocks first
    // and the target is released after it.
    CAutoRefPtr<IDropTarget> old;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_targets.find(swnd);
    if (it == m_targets.end())
        return FALSE;
    old = it->second;
    m_targets.erase(it);
    return TRUE;
}

IDropTarget* SDropTargetDispatcher::GetDropTarget(DWORD swnd) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_targets.find(swnd);
    return it == m_targets.end() ? nullptr : it->second.get();
}

size_t SDropTargetDispatcher::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_targets.size();
}
} // namespace SOUI
