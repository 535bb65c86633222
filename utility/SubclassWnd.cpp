/*
 * Lets several objects watch one window's messages through process-wide tables keyed by window
 * handle. Attach installs the shared procedure and files both handlers under the object;
 * SubclassProc then runs the pre-handlers, the saved procedure and the post-handlers. Detach
 * undoes this, and the destructor calls it.
 */
#include "utility/SubclassWnd.h"

#include "utility/WndHandlerChain.h"

namespace
{
struct Subclasses
{
    SavedWndProcs saved;
    WndHandlerChain pre;
    WndHandlerChain post;
};

Subclasses& Subclassed()
{
    // Never deleted, so an object destroyed late during exit still finds the tables for its
    // Detach.
    static Subclasses* tables = new Subclasses; // process-wide, kept for the life of the process
    return *tables;
}
} // namespace

CSubclassWnd::~CSubclassWnd()
{
    Detach();
}

int CSubclassWnd::Attach(HWND hwnd, WndMsgHandler preHandler, WndMsgHandler postHandler)
{
    if (!IsWindow(hwnd) || m_hWnd)
        return -1;
    Subclasses& t = Subclassed();
    t.saved.Subclass(hwnd, &CSubclassWnd::SubclassProc);
    t.pre.Put(hwnd, this, std::move(preHandler));
    t.post.Put(hwnd, this, std::move(postHandler));
    m_hWnd = hwnd;
    return 0;
}

int CSubclassWnd::Detach()
{
    Subclasses& t = Subclassed();
    if (!m_hWnd || !t.pre.Has(m_hWnd))
        return 0;
    t.post.Remove(m_hWnd, this);
    if (t.pre.Remove(m_hWnd, this))
    {
        // The last one out: the window gets its own procedure back and a later attach starts anew.
        t.saved.Restore(m_hWnd);
        t.post.Erase(m_hWnd);
    }
    m_hWnd = nullptr;
    return 0;
}

LRESULT CSubclassWnd::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Subclasses& t = Subclassed();
    if (!t.pre.Has(hwnd))
        return 0;
    // Fetched before the handlers run, so the procedure is still at hand if one of them detaches.
    WNDPROC saved = t.saved.Get(hwnd);
    LRESULT result = t.pre.Run(hwnd, msg, wParam, lParam);
    // A 1 from the pre-handlers passes the message on; another value becomes the window's answer.
    if (result == 1)
        result = CallWindowProcW(saved, hwnd, msg, wParam, lParam);
    t.post.Run(hwnd, msg, wParam, lParam);
    return result;
}
