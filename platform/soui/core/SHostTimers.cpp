/*
 * Multiplexes the timers of many controls onto native timers of one host window. Each control
 * timer gets its own native id, mapped to the control, its alive flag and its own id; OnTimer
 * looks the native id up and sends WM_TIMER to the control. Timeline handlers share one further
 * native timer, which UpdateTimeline starts or stops whenever the window or the handler list
 * changes. Control timers need Attach first, while handlers may register before it.
 */
#include "platform/soui/core/SHostTimers.h"

#include "platform/soui/core/SWindow.h"

#include <algorithm>

namespace SOUI
{
void SHostTimers::Attach(HWND hwnd)
{
    m_hwnd = hwnd;
    UpdateTimeline();
}

bool SHostTimers::SetTimer(SWindow* w, UINT id, UINT elapseMs)
{
    if (!m_hwnd || !w)
        return false;
    UINT_PTR nativeId = 0;
    // A live timer with the same control and id keeps its native id, so the native call below
    // restarts it with the new interval. The alive test keeps a new control at a destroyed one's
    // address from taking over the stale entry.
    for (const auto& [nid, e] : m_timers)
        if (e.w == w && e.id == id && e.alive && *e.alive)
            nativeId = nid;
    if (!nativeId)
    {
        nativeId = m_nextId++;
        // If the counter wraps to 0, numbering restarts at 0x7FFF0001, just above the timeline's
        // 0x7FFF0000.
        if (m_nextId == 0)
            m_nextId = kFirstKitId;
        m_timers[nativeId] = Entry{w, w->AliveFlag(), id};
    }
    return ::SetTimer(m_hwnd, nativeId, elapseMs, nullptr) != 0;
}

bool SHostTimers::KillTimer(SWindow* w, UINT id)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (it->second.w == w && it->second.id == id)
        {
            if (m_hwnd)
                ::KillTimer(m_hwnd, it->first);
            m_timers.erase(it);
            return true;
        }
    return false;
}

bool SHostTimers::RegisterTimelineHandler(ITimelineHandler* h)
{
    if (!h || std::find(m_timeline.begin(), m_timeline.end(), h) != m_timeline.end())
        return false;
    m_timeline.push_back(h);
    UpdateTimeline();
    return true;
}

bool SHostTimers::UnregisterTimelineHandler(ITimelineHandler* h)
{
    const auto it = std::find(m_timeline.begin(), m_timeline.end(), h);
    if (it == m_timeline.end())
        return false;
    m_timeline.erase(it);
    UpdateTimeline();
    return true;
}

void SHostTimers::UpdateTimeline()
{
    const bool want = m_hwnd && !m_timeline.empty();
    if (want == m_timelineRunning)
        return;
    // A failed start leaves the flag false, so the next change to the window or handlers tries
    // again.
    if (want)
        m_timelineRunning = ::SetTimer(m_hwnd, kTimelineId, kTimelineMs, nullptr) != 0;
    else
    {
        if (m_hwnd)
            ::KillTimer(m_hwnd, kTimelineId);
        m_timelineRunning = false;
    }
}

bool SHostTimers::OnTimer(UINT_PTR nativeId)
{
    if (nativeId == kTimelineId)
    {
        // A handler may unregister itself or another one during its tick: walk a copy.
        const std::vector<ITimelineHandler*> handlers = m_timeline;
        // Checking the current list skips a handler removed earlier in this tick, whose pointer
        // may already be dangling. One added during the tick waits for the next.
        for (ITimelineHandler* h : handlers)
            if (std::find(m_timeline.begin(), m_timeline.end(), h) != m_timeline.end())
                h->OnNextFrame();
        return true;
    }
    const auto it = m_timers.find(nativeId);
    if (it == m_timers.end())
        return false;
    // Copied because the control may kill this timer while handling the message, which erases the
    // map entry.
    const Entry e = it->second;
    if (!e.alive || !*e.alive)
    {
        // The control was destroyed with its timer still set.
        ::KillTimer(m_hwnd, nativeId);
        m_timers.erase(it);
        return true;
    }
    e.w->SendSwndMessage(WM_TIMER, e.id, 0);
    return true;
}

void SHostTimers::Clear()
{
    if (m_hwnd)
    {
        for (const auto& [nid, e] : m_timers)
            ::KillTimer(m_hwnd, nid);
        if (m_timelineRunning)
            ::KillTimer(m_hwnd, kTimelineId);
    }
    // The timeline handlers stay registered, so a later Attach starts their timer again; that
    // needs the running flag reset here.
    m_timers.clear();
    m_timelineRunning = false;
    m_hwnd = nullptr;
}
} // namespace SOUI
