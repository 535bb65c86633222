/*
 * Routes a window's messages through the attached handlers and then to the procedure it had
 * before. The first object attached to a window swaps in SubclassProc, later ones only join the
 * chain, and the last to detach swaps the old procedure back. All objects share one set of tables.
 */
#include "utility/jHookWndProc.h"

#include "utility/WndHandlerChain.h"

namespace
{
struct ProcHooks
{
    SavedWndProcs saved;
    WndHandlerChain chain;
};

ProcHooks& Hooks()
{
    // Never destroyed, so hook objects with static lifetime can still detach during exit.
    static ProcHooks* tables = new ProcHooks; // process-wide, kept for the life of the process
    return *tables;
}
} // namespace

CjHookWndProc::CjHookWndProc(HWND hwnd)
{
    AttachSelf(hwnd);
}

CjHookWndProc::~CjHookWndProc()
{
    Detach();
}

std::int32_t CjHookWndProc::WndProc(HWND, UINT, WPARAM, LPARAM)
{
    return 1;
}

int CjHookWndProc::Attach(HWND hwnd, WndMsgHandler handler)
{
    // Detach leaves m_hWnd set, so a detached object is refused here as well.
    if (!IsWindow(hwnd) || m_hWnd)
        return -1;
    ProcHooks& t = Hooks();
    t.saved.Subclass(hwnd, &CjHookWndProc::SubclassProc);
    t.chain.Put(hwnd, this, std::move(handler));
    m_hWnd = hwnd;
    return 0;
}

int CjHookWndProc::AttachSelf(HWND hwnd)
{
    // WndProc is looked up when a message arrives, so a derived override runs even if the base
    // constructor attached the object.
    return Attach(hwnd, [this](HWND h, UINT m, WPARAM w, LPARAM l) { return WndProc(h, m, w, l); });
}

int CjHookWndProc::Detach()
{
    ProcHooks& t = Hooks();
    if (!m_hWnd || !t.chain.Has(m_hWnd))
        return 0;
    if (t.chain.Remove(m_hWnd, this))
        t.saved.Restore(m_hWnd);
    return 0;
}

LRESULT CjHookWndProc::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ProcHooks& t = Hooks();
    if (!t.chain.Has(hwnd))
        return 0;
    // Taken first: the handlers may detach the last object, which restores the procedure.
    WNDPROC saved = t.saved.Get(hwnd);
    const std::int32_t result = t.chain.Run(hwnd, msg, wParam, lParam);
    // Only 1 goes on to the window's own procedure; anything else is the answer.
    if (result != 1)
        return result;
    return CallWindowProcW(saved, hwnd, msg, wParam, lParam);
}
