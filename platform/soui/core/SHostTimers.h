#pragma once
// The kit timers of one host: a control's timer runs as a native timer of the host window (so the
// message clock drives it) and comes back as the control's WM_TIMER with the control's own id. The
// timeline is one 10 ms native timer that exists only while a handler is registered.
#include "platform/win/WinUser.h"

#include <map>
#include <memory>
#include <vector>

namespace SOUI
{
class SWindow;

struct ITimelineHandler
{
    virtual ~ITimelineHandler() = default;
    virtual void OnNextFrame() = 0;
};

class SHostTimers
{
public:
    static constexpr UINT kTimelineMs = 10;
    // Native ids of kit timers stay clear of the small ids a program sets on its own window.
    static constexpr UINT_PTR kTimelineId = 0x7FFF0000;
    static constexpr UINT_PTR kFirstKitId = 0x7FFF0001;

    // The host window got its native window: a waiting timeline starts.
    void Attach(HWND hwnd);
    // Starts (or restarts) timer id of the control; false without a native window.
    bool SetTimer(SWindow* w, UINT id, UINT elapseMs);
    bool KillTimer(SWindow* w, UINT id);
    // A repeated registration is ignored; false for it.
    bool RegisterTimelineHandler(ITimelineHandler* h);
    bool UnregisterTimelineHandler(ITimelineHandler* h);
    bool IsTimelineRunning() const { return m_timelineRunning; }
    // The host's WM_TIMER: true when the native id was a kit timer.
    bool OnTimer(UINT_PTR nativeId);
    // The window is gone: every native timer is gone with it.
    void Clear();

private:
    struct Entry
    {
        SWindow* w;
        std::shared_ptr<const bool> alive;
        UINT id;
    };
    void UpdateTimeline();

    HWND m_hwnd = nullptr;
    UINT_PTR m_nextId = kFirstKitId;
    std::map<UINT_PTR, Entry> m_timers;
    std::vector<ITimelineHandler*> m_timeline;
    bool m_timelineRunning = false;
};
} // namespace SOUI
