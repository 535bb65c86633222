#pragma once
// Per-window chains of message handlers keyed by the object that attached them, and the saved
// window procedures, shared by the subclassing classes. A handler may attach or detach objects
// (itself included) while a message runs through its chain.
#include "utility/jHookWndProc.h"

#include <map>
#include <mutex>

class WndHandlerChain
{
public:
    bool Has(HWND hwnd);
    void Put(HWND hwnd, const void* key, WndMsgHandler handler);
    // Removes the key's handler; true when that left the window's chain empty (it is then gone).
    bool Remove(HWND hwnd, const void* key);
    void Erase(HWND hwnd);
    // Runs the handlers in key order, stopping after one that returns 0; returns the last result,
    // 1 when none ran.
    std::int32_t Run(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    std::mutex m_lock;
    std::map<HWND, std::map<const void*, WndMsgHandler>> m_chains;
};

// The procedure a window had before it was subclassed.
class SavedWndProcs
{
public:
    // Saves the window's procedure and installs `proc`, unless one is saved already.
    void Subclass(HWND hwnd, WNDPROC proc);
    // Puts the saved procedure back and forgets it.
    void Restore(HWND hwnd);
    WNDPROC Get(HWND hwnd);

private:
    std::mutex m_lock;
    std::map<HWND, WNDPROC> m_saved;
};
