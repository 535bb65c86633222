#include "platform/soui/core/SMessageLoop.h"

#include "platform/soui/sdl/SdlEventPump.h"

#include <algorithm>

namespace SOUI
{
namespace
{
thread_local int t_depth = 0;
// Messages one turn handles before it reads SDL's queue: at least this many, and at least those
// queued when it began (so the search for a waiting paint and timer costs little per message).
// Posts that never stop coming cannot hold input, painting or a request to end back.
constexpr std::size_t kPostsPerTurn = 64;
} // namespace

BOOL SMessageLoop::AddMessageFilter(IMessageFilter* filter)
{
    if (!filter || std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end())
        return FALSE;
    m_filters.push_back(filter);
    return TRUE;
}

BOOL SMessageLoop::RemoveMessageFilter(IMessageFilter* filter)
{
    auto it = std::find(m_filters.begin(), m_filters.end(), filter);
    if (it == m_filters.end())
        return FALSE;
    m_filters.erase(it);
    return TRUE;
}

BOOL SMessageLoop::PreTranslateMessage(MSG* pMsg)
{
    // A filter may remove itself (or others) while it runs: walk a copy.
    const std::vector<IMessageFilter*> filters = m_filters;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (std::find(m_filters.begin(), m_filters.end(), *it) != m_filters.end() && (*it)->PreTranslateMessage(pMsg))
            return TRUE;
    return FALSE;
}

void SMessageLoop::Quit(int exitCode)
{
    m_quit = true;
    m_exitCode = exitCode;
    // The loop may be about to wait: make sure it comes round.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

bool SMessageLoop::PumpPending(int* quitCode, SMessageLoop* loop)
{
    SdlEventPump& pump = SdlEventPump::ForThisThread();
    auto quitting = [loop] { return loop && loop->m_quit; };
    // False once WM_QUIT was taken.
    auto handle = [&](MSG& msg)
    {
        if (msg.message == WM_QUIT)
        {
            if (quitCode)
                *quitCode = static_cast<int>(msg.wParam);
            return false;
        }
        if (loop && loop->PreTranslateMessage(&msg))
            return true;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // Input that arrived while a paint ran is queued before the next one, so a window
        // that paints all the time (pictures arriving faster than it composes them) still
        // answers the user.
        if (msg.message == WM_PAINT)
            pump.Poll();
        return true;
    };
    MSG msg;
    for (;;)
    {
        const std::size_t budget = std::max(kPostsPerTurn, MessageCore::PostedCount());
        std::size_t handled = 0;
        while (!quitting() && handled < budget && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            ++handled;
            if (!handle(msg))
                return false;
        }
        if (quitting())
            return true;
        // SDL input becomes posted messages.
        const int input = pump.Poll();
        if (handled == budget)
        {
            // Posts keep coming (a message that posts itself again, or a flood): the turn ends
            // here, after SDL was read and a paint and a due timer waiting behind them had their
            // go; the caller comes round for the rest.
            for (UINT only : {WM_PAINT, WM_TIMER})
                if (!quitting() && PeekMessageW(&msg, nullptr, only, only, PM_REMOVE) && !handle(msg))
                    return false;
            return true;
        }
        // Go round again when SDL gave any.
        if (input == 0)
            return true;
    }
}

int SMessageLoop::Run()
{
    SdlEventPump& pump = SdlEventPump::ForThisThread();
    if (t_depth++ == 0)
        MessageCore::SetLoopEnded(false);
    m_running = true;
    m_quit = false;
    int code = 0;
    for (;;)
    {
        int quitCode = 0;
        if (!PumpPending(&quitCode, this))
        {
            code = quitCode;
            break;
        }
        if (m_quit)
        {
            code = m_exitCode;
            break;
        }
        MSG probe;
        if (PeekMessageW(&probe, nullptr, 0, 0, PM_NOREMOVE))
            continue;
        pump.Wait(MessageCore::NextTimerDelayMs());
    }
    m_running = false;
    if (--t_depth == 0)
        MessageCore::SetLoopEnded(true); // sends waiting now, and later ones, get 0 at once
    return code;
}
} // namespace SOUI
