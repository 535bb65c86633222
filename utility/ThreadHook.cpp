/*
 * Lets callers watch the messages sent to the current thread's windows. The registration functions
 * fill one process-wide set of tables, and SetThreadHook installs ThreadHookProc, which looks the
 * handlers up as records arrive. The stored hook type decides how a record is read, so handle and
 * type are set and cleared together. Handlers can be registered before a hook is installed and
 * survive a change of type.
 */
#include "utility/ThreadHook.h"

#include <map>
#include <vector>

namespace
{
struct ThreadHooks
{
    HookState state;
    std::map<UINT, WndMsgHandler> byMessage;
    std::map<HWND, WndMsgHandler> byWindow;
    std::vector<KeyHookHandler> keys;
};

ThreadHooks& Hooked()
{
    static ThreadHooks* tables = new ThreadHooks; // created on first use, kept for the life of the process
    return *tables;
}

// An empty handler stands for a missing key; the callers test for it before calling.
template <class Map, class Key> WndMsgHandler Find(const Map& map, const Key& key)
{
    auto it = map.find(key);
    return it == map.end() ? WndMsgHandler() : it->second;
}
} // namespace

HHOOK SetThreadHook(int hookType)
{
    ThreadHooks& t = Hooked();
    if (t.state.hook && t.state.type == hookType)
        return t.state.hook;
    // The old hook goes first, so when the new type fails no hook is left and the result is null.
    RemoveThreadHook();
    HHOOK hook = SetWindowsHookExW(hookType, &ThreadHookProc, nullptr, GetCurrentThreadId());
    if (hook)
        t.state = HookState{hook, hookType};
    return hook;
}

void RemoveThreadHook()
{
    ThreadHooks& t = Hooked();
    if (t.state.hook)
        UnhookWindowsHookEx(t.state.hook);
    t.state = HookState{};
}

void SetHookMsgHandler(UINT msg, WndMsgHandler handler)
{
    Hooked().byMessage[msg] = std::move(handler);
}
void RemoveHookMsgHandler(UINT msg)
{
    Hooked().byMessage.erase(msg);
}
void SetHookWndHandler(HWND hwnd, WndMsgHandler handler)
{
    Hooked().byWindow[hwnd] = std::move(handler);
}
void RemoveHookWndHandler(HWND hwnd)
{
    Hooked().byWindow.erase(hwnd);
}
void AddHookKeyHandler(KeyHookHandler handler)
{
    Hooked().keys.push_back(std::move(handler));
}

void ReleaseThreadHook()
{
    RemoveThreadHook();
    Hooked().byMessage.clear();
    Hooked().byWindow.clear();
}

HookState GetThreadHookState()
{
    return Hooked().state;
}

LRESULT ThreadHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    ThreadHooks& t = Hooked();
    // Read before the handlers run, so the chain call still has the handle when one of them
    // removes the hook.
    const HHOOK hook = t.state.hook;
    if (code < 0 || lParam == 0)
        return CallNextHookEx(hook, code, wParam, lParam);
    // The record's kind follows from the hook installed (the code argument is the action code).
    if (t.state.type == WH_CALLWNDPROC)
    {
        const CWPSTRUCT rec = *reinterpret_cast<const CWPSTRUCT*>(lParam);
        // Copies: a handler may replace or remove entries of the tables.
        if (WndMsgHandler h = Find(t.byMessage, rec.message))
            h(rec.hwnd, rec.message, static_cast<WPARAM>(rec.lParam), static_cast<LPARAM>(rec.wParam));
        // Looked up after the message handler returns, so a window handler it has just set or
        // removed already counts for this message.
        if (WndMsgHandler h = Find(t.byWindow, rec.hwnd))
            h(rec.hwnd, rec.message, static_cast<WPARAM>(rec.lParam), static_cast<LPARAM>(rec.wParam));
    }
    else if (t.state.type == WH_KEYBOARD_LL)
    {
        const KBDLLHOOKSTRUCT rec = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        // A handler may call AddHookKeyHandler, which could reallocate the vector being walked;
        // its addition takes effect from the next record.
        const std::vector<KeyHookHandler> keys = t.keys;
        for (const KeyHookHandler& h : keys)
            if (h)
                h(rec.vkCode, rec.scanCode, rec.flags, rec.time, rec.dwExtraInfo);
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}
