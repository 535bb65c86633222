/*
 * Keeps two independent tables keyed by window, the handler chains and the saved procedures, each
 * behind its own mutex. A chain exists only while it has at least one entry: Put creates it and
 * Remove drops it with its last key. That lets Has answer by a mere lookup, and the true from
 * Remove tells the caller when to restore the window's procedure.
 */
#include "utility/WndHandlerChain.h"

bool WndHandlerChain::Has(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_chains.count(hwnd) != 0;
}

void WndHandlerChain::Put(HWND hwnd, const void* key, WndMsgHandler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A second Put under the same key replaces the earlier handler.
    m_chains[hwnd][key] = std::move(handler);
}

bool WndHandlerChain::Remove(HWND hwnd, const void* key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto chain = m_chains.find(hwnd);
    // An unknown window or key gives false too, so a repeated removal does not report an emptied
    // chain again.
    if (chain == m_chains.end() || chain->second.erase(key) == 0)
        return false;
    if (!chain->second.empty())
        return false;
    m_chains.erase(chain);
    return true;
}

void WndHandlerChain::Erase(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_chains.erase(hwnd);
}

std::int32_t WndHandlerChain::Run(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::int32_t result = 1;
    const void* last = nullptr;
    bool first = true;
    for (;;)
    {
        // Find the next handler afresh each time: the previous one may have changed the chain.
        WndMsgHandler handler;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto chain = m_chains.find(hwnd);
            if (chain == m_chains.end())
                break;
            // Searching past the last key works even if that entry has since been removed. A
            // handler added during the run still gets this message if its key sorts later.
            auto it = first ? chain->second.begin() : chain->second.upper_bound(last);
            if (it == chain->second.end())
                break;
            first = false;
            last = it->first;
            handler = it->second; // a copy survives its object detaching during the call
        }
        // Calling an empty std::function would throw. `last` has already advanced, so the loop
        // moves on.
        if (!handler)
            continue;
        // Called with the mutex released: it is not recursive, so a handler calling Put or Remove
        // would otherwise lock it twice.
        result = handler(hwnd, msg, wParam, lParam);
        if (result == 0)
            break;
    }
    return result;
}

void SavedWndProcs::Subclass(HWND hwnd, WNDPROC proc)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Saving again would record the shared procedure as the original, and forwarding to it would
    // then recurse without end.
    if (m_saved.count(hwnd))
        return;
    m_saved[hwnd] = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

void SavedWndProcs::Restore(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_saved.find(hwnd);
    if (it == m_saved.end())
        return;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second));
    m_saved.erase(it);
}

WNDPROC SavedWndProcs::Get(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_saved.find(hwnd);
    // Null tells that no procedure is saved for this window.
    return it == m_saved.end() ? nullptr : it->second;
}
