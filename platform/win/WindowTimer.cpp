// Window and thread timers: kept in the owner thread's queue, fired as WM_TIMER when due on the
// message clock and nothing else is waiting.
#include "platform/win/MessageClock.h"
#include "platform/win/MessageCoreState.h"

#include <algorithm>

using namespace MessageCoreState;

// Files a timer in the calling thread's own queue, replacing an entry with the same window and id
// so a repeated call restarts the countdown. Returns the id to pass to KillTimer, or 0 when the
// window is unknown or belongs to another thread.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    std::shared_ptr<ThreadQueue> q = Current();
    // An interval of 0 is raised to USER_TIMER_MINIMUM, and anything above 0x7FFFFFFF is lowered
    // to it.
    elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, 0x7FFFFFFF);
    std::function<void()> wake;
    UINT_PTR result = 0;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (hwnd)
        {
            std::shared_ptr<Window> w = FindLocked(hwnd);
            // Refusing another thread's window keeps a window timer in its owner's queue, which is
            // where KillTimer looks for it.
            if (!w || w->threadId != q->threadId)
                return 0;
        }
        else
        {
            // A thread timer with an unknown id gets a fresh one.
            auto known = std::find_if(q->timers.begin(), q->timers.end(),
                                      [id](const Timer& t) { return !t.hwnd && t.id == id; });
            if (id == 0 || known == q->timers.end())
            {
                // The counter is shared by all threads and guarded by s.mutex; the first id handed
                // out is 0x7F01.
                static UINT_PTR nextThreadTimer = 0x7F00;
                id = ++nextThreadTimer;
            }
        }
        const std::uint64_t due = MessageClock::Now() + elapseMs;
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != q->timers.end())
            *it = Timer{hwnd, id, elapseMs, due, proc};
        else
            q->timers.push_back(Timer{hwnd, id, elapseMs, due, proc});
        // A window timer may be stored under id 0, but returning 0 would read as failure, so 1 is
        // reported.
        result = hwnd && id == 0 ? 1 : id;
        wake = Notify(*q);
    }
    // The wake-up runs after the lock is released, and may be empty.
    if (wake)
        wake();
    return result;
}

// A window's timer is removed from its owner's queue, whichever thread asks; with no window only
// the caller's own queue is searched. FALSE means nothing matched.
BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    std::shared_ptr<ThreadQueue> self = Current();
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<ThreadQueue> q = self;
    if (hwnd)
    {
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w)
            return FALSE;
        auto it = s.threads.find(w->threadId);
        if (it == s.threads.end())
            return FALSE;
        q = it->second;
    }
    return std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) ? TRUE
                                                                                                  : FALSE;
}
