// Thread hooks: WH_CALLWNDPROC chains per thread, run before a sent message reaches its window.
#include "platform/win/MessageCoreState.h"

using namespace MessageCoreState;

namespace
{
// The hook after `after` in the same chain (or the first one when `after` is null).
HOOKPROC FindInChain(HHOOK after, HHOOK* next)
{
    // The handle alone picks the chain, so the queues of all threads are searched. With A and B in
    // one list, A yields B, and B yields null, which makes CallNextHookEx return 0.
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [id, q] : s.threads)
    {
        auto& hooks = q->hooks;
        for (size_t i = 0; i < hooks.size(); ++i)
        {
            if (hooks[i].handle != after)
                continue;
            for (size_t j = i + 1; j < hooks.size(); ++j)
                if (hooks[j].type == hooks[i].type)
                {
                    *next = hooks[j].handle;
                    return hooks[j].proc;
                }
            return nullptr;
        }
    }
    return nullptr;
}
} // namespace

namespace MessageCoreState
{
// Starts the calling thread's chain by running its first hook only; later ones run when a hook
// passes the call on through CallNextHookEx.
void RunCallWndProcHooks(const CWPSTRUCT& record, bool sentByThisThread)
{
    std::shared_ptr<ThreadQueue> q = Current();
    HOOKPROC first = nullptr;
    {
        State& s = Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const Hook& h : q->hooks)
            if (h.type == WH_CALLWNDPROC)
            {
                // Only the procedure is taken out under the lock. It is called after the lock is
                // released, because CallNextHookEx locks the same mutex, which isn't recursive.
                first = h.proc;
                break;
            }
    }
    if (first)
    {
        // The hook gets a pointer to a local copy, so its writes don't reach the caller's record
        // and the pointer is good only during the call.
        CWPSTRUCT copy = record;
        first(HC_ACTION, sentByThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&copy));
    }
}
} // namespace MessageCoreState

// Accepts WH_CALLWNDPROC on one named thread; another type, a null procedure, thread id 0 or a
// thread without a queue gives null.
HHOOK SetWindowsHookExW(int hookType, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (hookType != WH_CALLWNDPROC || !proc || threadId == 0)
        return nullptr;
    Current();
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.threads.find(threadId);
    if (it == s.threads.end())
        return nullptr;
    HHOOK handle = reinterpret_cast<HHOOK>(s.nextHook);
    s.nextHook += 0x10;
    // The newest hook goes to the front and so runs first: installing A, then B, leaves the order
    // B, A.
    it->second->hooks.insert(it->second->hooks.begin(), Hook{handle, hookType, proc});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    if (!hook)
        return FALSE;
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Handles come from one counter shared by all threads, so the search can stop at the first
    // queue that held this one.
    for (auto& [id, q] : s.threads)
        if (std::erase_if(q->hooks, [hook](const Hook& h) { return h.handle == hook; }))
            return TRUE;
    return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK next = nullptr;
    HOOKPROC proc = FindInChain(hook, &next);
    return proc ? proc(code, wParam, lParam) : 0;
}
