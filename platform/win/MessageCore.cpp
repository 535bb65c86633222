// Per-thread queues, posting, sending across threads and the message loops.
#include "platform/win/MessageClock.h"
#include "platform/win/MessageCoreState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <utility>

namespace MessageCoreState
{
namespace
{
// The thread's identity and queue; retired when the thread ends.
struct ThreadSlot
{
    DWORD id;
    std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();

    // Runs at the thread's first use of the message functions and makes its queue findable by id.
    // Numbering starts at 1.
    ThreadSlot()
    {
        static std::atomic<DWORD> next{1};
        id = next++;
        queue->threadId = id;
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.threads[id] = queue;
    }

    ~ThreadSlot()
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Other threads may still hold this queue through a shared_ptr after it leaves the table,
        // so the flags stay behind to make Post and Send refuse it.
        queue->exited = true;
        queue->loopEnded = true;
        // No one will serve these sends any more; without an answer their senders could wait
        // forever.
        FailPendingSends(*queue);
        queue->posted.clear();
        queue->timers.clear();
        queue->hooks.clear();
        queue->wake = nullptr;
        s.threads.erase(id);
        // The thread's windows go with it; their procedures are not called any more.
        for (auto it = s.windows.begin(); it != s.windows.end();)
            it = it->second->threadId == id ? s.windows.erase(it) : std::next(it);
    }
};

// The first call on a thread builds the slot, whose constructor locks the state mutex. Callers
// therefore need to reach Self or Current before they take that mutex themselves.
ThreadSlot& Self()
{
    thread_local ThreadSlot slot;
    return slot;
}

// A null filter accepts every window, -1 only messages without a window, and any other value
// exactly that window. The range applies unless both ends are 0.
bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi)
{
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
    {
        if (m.hwnd)
            return false;
    }
    else if (filter && m.hwnd != filter)
        return false;
    return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

DWORD TimeStamp()
{
    // Follows the message clock, including its scale and manual mode, and is narrowed to a DWORD.
    return static_cast<DWORD>(MessageClock::Now());
}

// Handles the oldest message sent to this thread. Called and returns with the lock held.
void ServeOneSent(std::unique_lock<std::mutex>& lock, ThreadQueue& q)
{
    // Taken off the queue before the lock is dropped, so a nested fetch inside the handler cannot
    // serve it twice and a sender that times out sees that it can no longer be withdrawn.
    std::shared_ptr<SentMessage> rec = std::move(q.sent.front());
    q.sent.pop_front();
    const bool alive = FindLocked(rec->hwnd) != nullptr;
    // Window procedures run unlocked because they may post, send or destroy windows, all of which
    // need this mutex.
    lock.unlock();
    LRESULT result = 0;
    if (alive)
        result = CallProc(rec->hwnd, rec->message, rec->wParam, rec->lParam, true, false);
    lock.lock();
    rec->result = result;
    rec->done = true;
    rec->failed = !alive;
    // The sender sleeps on its own queue's condition variable, not on this thread's.
    rec->sender->cv.notify_all();
}

enum class Fetched
{
    Message,
    Quit,
    Nothing
};

// Serves waiting sends, then takes a posted message, the quit request, then a due timer or a
// paint. Paints and timers take turns when both wait: a thread that paints all the time (pictures
// arriving faster than it composes them) still takes its timers, and a timer that is always due
// on a slow machine (the 10 ms animation tick) still lets the windows paint.
Fetched Fetch(std::unique_lock<std::mutex>& lock, ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi,
              bool remove)
{
    // The queue is tested afresh each round, since it can change while a handler runs unlocked.
    while (!q.sent.empty())
        ServeOneSent(lock, q);
    // Takes the oldest match in posting order, either among the paints or among everything else.
    // Peeking leaves both the entry and the paint turn as they were.
    auto take = [&](bool paint)
    {
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it)
        {
            if ((it->message == WM_PAINT) != paint || !Matches(*it, filter, lo, hi))
                continue;
            *out = *it;
            if (remove)
            {
                q.posted.erase(it);
                if (paint)
                    q.paintBeforeTimer = false;
            }
            return true;
        }
        return false;
    };
    if (take(false))
        return Fetched::Message;
    // Quit is a flag rather than a queue entry, so it comes after the matching posted messages,
    // paints excepted. A filter for one particular window never sees it.
    if (q.quit && (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) &&
        ((lo == 0 && hi == 0) || (WM_QUIT >= lo && WM_QUIT <= hi)))
    {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, TimeStamp(), {0, 0}};
        if (remove)
            q.quit = false;
        return Fetched::Quit;
    }
    // With a timer always due and paints always waiting, taking the timer sets the flag, the next
    // fetch takes a paint and clears it, and the one after takes a timer again.
    if (q.paintBeforeTimer && take(true))
        return Fetched::Message;
    const std::uint64_t now = MessageClock::Now();
    Timer* best = nullptr;
    for (Timer& t : q.timers)
    {
        // Timers have no entry among the posted messages, so a made-up one is tested against the
        // filter. The earliest due time wins; on a tie the first in the list does.
        MSG probe{t.hwnd, WM_TIMER, t.id, 0, 0, {0, 0}};
        if (t.due <= now && Matches(probe, filter, lo, hi) && (!best || t.due < best->due))
            best = &t;
    }
    // lParam carries the timer's procedure, which DispatchMessageW calls in place of the window's.
    if (best)
    {
        *out =
            MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now),
                {0, 0}};
        if (remove)
        {
            // Counted from now, not from the old due time, so missed ticks are not made up:
            // interval 10, due at 100 and fetched at 135 gives one message and the next at 145.
            best->due = now + best->interval;
            q.paintBeforeTimer = true;
        }
        return Fetched::Message;
    }
    return take(true) ? Fetched::Message : Fetched::Nothing;
}

// Earliest due time among the timers the filter would take, or none.
bool NextDue(const ThreadQueue& q, HWND filter, UINT lo, UINT hi, std::uint64_t* due)
{
    // The output is written only when a timer matches, so callers may use it only after a true
    // result.
    bool any = false;
    for (const Timer& t : q.timers)
    {
        MSG probe{t.hwnd, WM_TIMER, t.id, 0, 0, {0, 0}};
        if (Matches(probe, filter, lo, hi) && (!any || t.due < *due))
        {
            *due = t.due;
            any = true;
        }
    }
    return any;
}

// The lock stays held from the fetch that found nothing until the wait begins, so a notification
// in between cannot be lost. It may return with nothing to do; GetMessageW simply fetches again.
void WaitForWork(std::unique_lock<std::mutex>& lock, ThreadQueue& q, HWND filter, UINT lo, UINT hi)
{
    std::uint64_t due = 0;
    // On a manual clock real time says nothing about when a timer is due, so the thread sleeps
    // until Advance, UseSteady or new work notifies it.
    if (MessageClock::IsManual() || !NextDue(q, filter, lo, hi, &due))
    {
        q.cv.wait(lock);
        return;
    }
    const std::uint64_t now = MessageClock::Now();
    // A timer 500 clock milliseconds away at scale 10 needs a wait of 50 real ones.
    const std::uint64_t real = due > now ? MessageClock::ToRealMs(due - now) : 0;
    q.cv.wait_for(lock, std::chrono::milliseconds(real));
}

// Waits for the answer to a send, serving sends to this thread meanwhile unless told not to.
bool WaitForAnswer(std::unique_lock<std::mutex>& lock, ThreadQueue& me, const SentMessage& rec, bool serve,
                   const std::chrono::steady_clock::time_point* deadline)
{
    while (!rec.done)
    {
        // Two threads sending to each other would both wait forever if neither served the other's
        // message here. The deadline is not checked while a handler runs.
        if (serve && !me.sent.empty())
        {
            ServeOneSent(lock, me);
            continue;
        }
        // Posts and other sends notify the same condition variable, so waking does not mean that
        // the answer has come. An answer that arrives just as the deadline passes still counts.
        if (!deadline)
            me.cv.wait(lock);
        else if (me.cv.wait_until(lock, *deadline) == std::cv_status::timeout && !rec.done)
            return false;
    }
    return true;
}

enum class SendOutcome
{
    Answered,
    Failed,
    TimedOut
};

SendOutcome Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result, bool serve,
                 const std::chrono::steady_clock::time_point* deadline)
{
    *result = 0;
    ThreadSlot& self = Self();
    State& s = Get();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return SendOutcome::Failed;
    // A window of the calling thread is handled directly, with no queue and no regard to the
    // deadline.
    if (w->threadId == self.id)
    {
        lock.unlock();
        *result = CallProc(hwnd, msg, wParam, lParam, true, true);
        return SendOutcome::Answered;
    }
    auto target = s.threads.find(w->threadId);
    // Refused at once, because a thread whose loop has ended would leave the sender waiting.
    if (target == s.threads.end() || target->second->loopEnded)
        return SendOutcome::Failed;
    // Keeps the queue alive while the lock is released below, when its thread may end and leave
    // the table.
    const std::shared_ptr<ThreadQueue> owner = target->second;
    // Shared between both threads: after a time-out the handling thread still writes its result
    // here, though the sender has gone.
    auto rec = std::make_shared<SentMessage>();
    rec->hwnd = hwnd;
    rec->message = msg;
    rec->wParam = wParam;
    rec->lParam = lParam;
    rec->sender = self.queue;
    owner->sent.push_back(rec);
    std::function<void()> wake = Notify(*owner);
    if (wake)
    {
        // The wake handler runs unlocked because it may come back into these functions. The answer
        // may already be there afterwards, which WaitForAnswer checks before it sleeps.
        lock.unlock();
        wake();
        lock.lock();
    }
    if (!WaitForAnswer(lock, *self.queue, *rec, serve, deadline))
    {
        // Not yet taken by the owner: withdrawn, as if never sent, so the handler never reads
        // what the sender frees next. A send already being handled runs to its end.
        auto it = std::find(owner->sent.begin(), owner->sent.end(), rec);
        if (it != owner->sent.end())
            owner->sent.erase(it);
        return SendOutcome::TimedOut;
    }
    *result = rec->result;
    return rec->failed ? SendOutcome::Failed : SendOutcome::Answered;
}

// Expects the lock held. It is released on success, before the wake handler runs, but still held
// on failure, when the caller's unique_lock frees it. A thread that has only left its loop still
// accepts posts; they stay queued.
BOOL Post(const std::shared_ptr<ThreadQueue>& q, std::unique_lock<std::mutex>& lock, const MSG& m)
{
    if (!q || q->exited)
        return FALSE;
    q->posted.push_back(m);
    std::function<void()> wake = Notify(*q);
    lock.unlock();
    if (wake)
        wake();
    return TRUE;
}
} // namespace

State& Get()
{
    static State* state = new State; // never destroyed: threads may end after static destruction
    return *state;
}

// The member pointer selects which handler in State to run. It is copied under the lock and called
// without it, so it can use the message functions.
void CallWindowHandler(std::function<void(HWND)> State::*handler, HWND hwnd)
{
    std::function<void(HWND)> call;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        call = s.*handler;
    }
    if (call)
        call(hwnd);
}

std::shared_ptr<ThreadQueue> Current()
{
    return Self().queue;
}

// Call with the lock held, and run the returned function, if there is one, only after releasing
// it. The condition variable wakes a thread blocked in this code; the returned function is that
// thread's own wake handler.
std::function<void()> Notify(ThreadQueue& q)
{
    q.cv.notify_all();
    return q.wake;
}

// Needs the lock. A send whose handler is already running has left this queue and gets its normal
// answer.
void FailPendingSends(ThreadQueue& q)
{
    for (auto& rec : q.sent)
    {
        rec->result = 0;
        rec->failed = true;
        rec->done = true;
        rec->sender->cv.notify_all();
    }
    q.sent.clear();
}

void WakeAll()
{
    // Collected under the lock and called after it, on the calling thread, so a handler can take
    // the mutex.
    std::vector<std::function<void()>> wakes;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& [id, q] : s.threads)
            if (auto wake = Notify(*q))
                wakes.push_back(std::move(wake));
    }
    for (auto& wake : wakes)
        wake();
}

// Needs the lock. The returned pointer keeps the Window object alive even if it leaves the table
// later.
std::shared_ptr<Window> FindLocked(HWND hwnd)
{
    auto& windows = Get().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second;
}

// Needs the lock. Messages posted without a window stay, since their null handle does not match.
void ForgetWindowLocked(ThreadQueue& q, HWND hwnd)
{
    std::erase_if(q.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(q.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    // Sends still waiting for the window are answered now; their senders must not wait for this
    // thread to handle messages again (it may be waiting for them).
    std::erase_if(q.sent,
                  [hwnd](const std::shared_ptr<SentMessage>& rec)
                  {
                      if (rec->hwnd != hwnd)
                          return false;
                      rec->result = 0;
                      rec->failed = true;
                      rec->done = true;
                      rec->sender->cv.notify_all();
                      return true;
                  });
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool sent, bool sentByThisThread)
{
    const DWORD self = Self().id;
    auto ownedHere = [&]() -> std::shared_ptr<Window>
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        return (w && w->threadId == self) ? w : nullptr;
    };
    // A procedure runs only on the thread that owns the window; from any other thread, or for a
    // window already gone, the result is 0.
    if (!ownedHere())
        return 0;
    // lParam points to a function object belonging to the sender, so this is honoured only for
    // sent messages. A posted one goes on to the window procedure like any other message.
    if (sent && msg == kRunOnOwnerThread)
    {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    }
    if (sent)
        RunCallWndProcHooks(CWPSTRUCT{lParam, wParam, msg, hwnd}, sentByThisThread);
    WNDPROC proc = nullptr;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Looked up again because a hook may have destroyed the window or changed its procedure.
        // The pointer is copied so that the call itself runs unlocked.
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}
} // namespace MessageCoreState

using namespace MessageCoreState;

DWORD GetCurrentThreadId()
{
    // This is the number given by ThreadSlot, not the system's thread id, and it is the one
    // PostThreadMessageW expects.
    return Current()->threadId;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> self = Current();
    State& s = Get();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Stamped under the lock, so times follow queue order. The clock's mutex is thus taken inside
    // the state mutex, and clock code must not nest them the other way.
    const MSG m{hwnd, msg, wParam, lParam, static_cast<DWORD>(MessageClock::Now()), {0, 0}};
    // Without a window the message goes to the calling thread's own queue.
    if (!hwnd)
        return Post(self, lock, m);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    auto it = s.threads.find(w->threadId);
    return Post(it == s.threads.end() ? nullptr : it->second, lock, m);
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Registers a new caller before the lock is taken, as the slot's constructor locks the same
    // mutex.
    Current();
    State& s = Get();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto it = s.threads.find(threadId);
    const MSG m{nullptr, msg, wParam, lParam, static_cast<DWORD>(MessageClock::Now()), {0, 0}};
    return Post(it == s.threads.end() ? nullptr : it->second, lock, m);
}

// Waits without a time limit. A failed send also gives 0, so callers cannot tell it from a handler
// that answered 0.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    Send(hwnd, msg, wParam, lParam, &result, true, nullptr);
    return result;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result)
{
    if (result)
        *result = 0;
    // Measured in real time, so neither the clock's scale nor manual mode changes the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    LRESULT answer = 0;
    // SMTO_BLOCK stops this thread from serving incoming sends while it waits. Failure and
    // time-out both return 0.
    const SendOutcome outcome =
        Send(hwnd, msg, wParam, lParam, &answer, (flags & SMTO_BLOCK) == 0, &deadline);
    if (outcome != SendOutcome::Answered)
        return 0;
    if (result)
        *result = static_cast<DWORD_PTR>(answer);
    return 1;
}

// Returns -1 for a null msg or an unknown window. That is not zero, so a loop that tests only for
// truth would take it for a message.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg)
        return -1;
    std::shared_ptr<ThreadQueue> q = Current();
    State& s = Get();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !FindLocked(hwnd))
        return -1;
    for (;;)
    {
        switch (Fetch(lock, *q, msg, hwnd, filterMin, filterMax, true))
        {
        case Fetched::Message:
            return TRUE;
        case Fetched::Quit:
            return FALSE;
        case Fetched::Nothing:
            WaitForWork(lock, *q, hwnd, filterMin, filterMax);
            break;
        }
    }
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg)
        return FALSE;
    std::shared_ptr<ThreadQueue> q = Current();
    State& s = Get();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Does not wait for a message, but may run window procedures, because Fetch serves sent
    // messages first. A pending quit counts as a message here, and without PM_REMOVE a due timer
    // stays due.
    return Fetch(lock, *q, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) !=
           Fetched::Nothing;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with a procedure works without a window too, so this precedes the window test.
    if (msg->message == WM_TIMER && msg->lParam)
    {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    // Marked as not sent, so the CallWndProc hooks are skipped.
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, false, false);
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

void PostQuitMessage(int exitCode)
{
    std::shared_ptr<ThreadQueue> q = Current();
    std::function<void()> wake;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A second call before the quit is fetched only replaces the exit code, so one loop ends,
        // not two.
        q->quit = true;
        q->quitCode = exitCode;
        wake = Notify(*q);
    }
    if (wake)
        wake();
}

namespace MessageCore
{
// Applies to the calling thread's queue and returns the previous handler so that it can be put
// back. The handler runs on whichever thread posts or sends, so it must be callable from any
// thread.
std::function<void()> SetWakeHandler(std::function<void()> wake)
{
    std::shared_ptr<ThreadQueue> q = Current();
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(q->wake, wake);
    return wake;
}

int RunMessageLoop()
{
    std::shared_ptr<ThreadQueue> q = Current();
    State& s = Get();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Loops can nest. Only the outermost one changes loopEnded, so sends are still accepted
        // when an inner loop returns and the depth goes from 2 to 1.
        if (q->loopDepth++ == 0)
            q->loopEnded = false;
    }
    int code = 0;
    MSG msg{};
    for (;;)
    {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
        {
            // Fetch put the value given to PostQuitMessage into wParam.
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--q->loopDepth == 0)
    {
        q->loopEnded = true;
        // Answers the sends that arrived after the last fetch, which no loop would serve now.
        FailPendingSends(*q);
    }
    return code;
}

// Sets the state directly, for a thread that handles messages without RunMessageLoop. The nesting
// depth is left alone.
void SetLoopEnded(bool ended)
{
    std::shared_ptr<ThreadQueue> q = Current();
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    q->loopEnded = ended;
    if (ended)
        FailPendingSends(*q);
}

bool IsLoopEnded(DWORD threadId)
{
    Current();
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.threads.find(threadId);
    // An unknown id counts as ended, which covers threads that have exited and left the table.
    return it == s.threads.end() || it->second->loopEnded;
}

// Returns -1 when there is no timer to wait for or the clock is manual, and 0 when one is already
// due. Otherwise it gives real milliseconds: 500 clock milliseconds at scale 10 give 50.
long NextTimerDelayMs()
{
    std::shared_ptr<ThreadQueue> q = Current();
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::uint64_t due = 0;
    if (MessageClock::IsManual() || !NextDue(*q, nullptr, 0, 0, &due))
        return -1;
    const std::uint64_t now = MessageClock::Now();
    if (due <= now)
        return 0;
    return static_cast<long>(std::min<std::uint64_t>(MessageClock::ToRealMs(due - now), LONG_MAX));
}

// Counts posted messages, paints included, but not waiting sends, due timers or a pending quit.
std::size_t PostedCount()
{
    std::shared_ptr<ThreadQueue> q = Current();
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    return q->posted.size();
}
} // namespace MessageCore
