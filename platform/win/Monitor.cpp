// Monitors and the desktop pseudo-window. The window system sets the screens;
// until it does there is one 1920 x 1080 screen.
#include "platform/win/MessageCoreState.h"

#include <algorithm>
#include <climits>

namespace
{
// Guards the list behind Monitors(), which hands out a bare reference, so its callers lock first.
// MonitorFromPoint and MonitorFromWindow take no lock themselves because they go through
// MonitorFromRect, and a std::mutex must not be locked twice by one thread.
std::mutex g_monitorMutex;

std::vector<MessageCore::Monitor>& Monitors()
{
    static std::vector<MessageCore::Monitor> monitors{{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}}};
    return monitors;
}

// A handle is the list position plus a base: index 1 gives 0x4D01, and even index 0 is non-null.
// After SetMonitors an old handle stands for whatever now sits at that position.
HMONITOR HandleOf(std::size_t index)
{
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x4D00 + index));
}

long long Overlap(const RECT& a, const RECT& b)
{
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both sides must be positive before they are multiplied: with w = h = -100, rectangles that
    // lie apart would otherwise score an area of 10000.
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between two rectangles, 0 where they touch or overlap; enough for comparing, so no
// root is taken. For r = {2000, 0, 2100, 100} and a 1920 x 1080 screen at the origin, dx is 80 and
// dy is 0, giving 6400.
long long Distance(const RECT& r, const RECT& m)
{
    const long long dx = std::max<long long>({0, m.left - r.right, r.left - m.right});
    const long long dy = std::max<long long>({0, m.top - r.bottom, r.top - m.bottom});
    return dx * dx + dy * dy;
}
} // namespace

HWND GetDesktopWindow()
{
    // Below the first handle the message core hands out, so never a real window.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10000));
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (!rect)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_monitorMutex);
    const auto& monitors = Monitors();
    std::size_t best = 0;
    long long bestArea = 0;
    // The strict comparison keeps the earlier monitor when two overlap the rectangle equally.
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (const long long a = Overlap(*rect, monitors[i].area); a > bestArea)
        {
            best = i;
            bestArea = a;
        }
    // A rectangle of no area still lies on the screen that contains its corner.
    if (bestArea == 0)
        for (std::size_t i = 0; i < monitors.size(); ++i)
        {
            const RECT& m = monitors[i].area;
            if (rect->left >= m.left && rect->left < m.right && rect->top >= m.top && rect->top < m.bottom)
                return HandleOf(i);
        }
    if (bestArea > 0)
        return HandleOf(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return HandleOf(0);
    if (flags == MONITOR_DEFAULTTONEAREST)
    {
        long long nearest = LLONG_MAX;
        for (std::size_t i = 0; i < monitors.size(); ++i)
            if (const long long d = Distance(*rect, monitors[i].area); d < nearest)
            {
                nearest = d;
                best = i;
            }
        return HandleOf(best);
    }
    return nullptr;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // A point has no area, so the corner test in MonitorFromRect decides. Right and bottom edges
    // are exclusive: x = 1920 is off the default screen.
    const RECT r{point.x, point.y, point.x, point.y};
    return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : HandleOf(0);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    if (!info || info->cbSize < sizeof(MONITORINFO))
        return FALSE;
    const auto index = reinterpret_cast<std::uintptr_t>(monitor) - 0x4D00;
    std::lock_guard<std::mutex> lock(g_monitorMutex);
    const auto& monitors = Monitors();
    // The unsigned subtraction above wraps for a handle below the base, hence the test on the raw
    // value.
    if (reinterpret_cast<std::uintptr_t>(monitor) < 0x4D00 || index >= monitors.size())
        return FALSE;
    info->rcMonitor = monitors[index].area;
    info->rcWork = monitors[index].work;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

namespace MessageCore
{
void SetMonitors(const std::vector<Monitor>& monitors)
{
    // An empty list is ignored, which keeps index 0 valid for the primary-monitor fallbacks.
    if (monitors.empty())
        return;
    std::lock_guard<std::mutex> lock(g_monitorMutex);
    Monitors() = monitors;
}

std::vector<Monitor> GetMonitors()
{
    std::lock_guard<std::mutex> lock(g_monitorMutex);
    return Monitors();
}
} // namespace MessageCore
