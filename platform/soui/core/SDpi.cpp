/*
 * Answers DPI questions through two replaceable callbacks, one for windows and monitors and one
 * for the system, both guarded by one mutex; the awareness value is a separate atomic. Each DPI
 * getter copies its callback under the lock, calls the copy after unlocking, and falls back to 96
 * when none is set.
 */
#include "platform/soui/core/SDpi.h"

#include <atomic>
#include <mutex>

namespace SOUI
{
namespace
{
constexpr UINT kDefaultDpi = 96;
std::mutex g_lock;
DpiHook g_windowHook;
SystemDpiHook g_systemHook;
std::atomic<int> g_awareness{0};
} // namespace

UINT GetDpiForWindow(HWND hwnd)
{
    // The mutex is not recursive, so a hook that called back into these functions while it was
    // held would deadlock.
    DpiHook hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_windowHook;
    }
    return hook ? hook(hwnd) : kDefaultDpi;
}

UINT GetDpiForMonitor(HMONITOR monitor)
{
    // Every window on one display shares its DPI; a monitor asks as a window on it would.
    DpiHook hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_windowHook;
    }
    // A null monitor gets 96 even when a hook is set.
    return hook && monitor ? hook(nullptr) : kDefaultDpi;
}

UINT GetSystemDpi()
{
    SystemDpiHook hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_systemHook;
    }
    return hook ? hook() : kDefaultDpi;
}

DpiHook SetWindowDpiHook(DpiHook hook)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::swap(hook, g_windowHook);
    return hook;
}

SystemDpiHook SetSystemDpiHook(SystemDpiHook hook)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::swap(hook, g_systemHook);
    return hook;
}

int GetDpiAwareness()
{
    return g_awareness.load();
}

void SetDpiAwareness(int value)
{
    g_awareness.store(value);
}
} // namespace SOUI
