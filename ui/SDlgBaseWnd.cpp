/*
 * Ties a native window to a C++ object. Create passes the object to CreateWindowExW, WindowProc
 * stores it in the window's user data at WM_NCCREATE, and from then on messages go to the virtual
 * ProcessWindowMessage, with DefWindowProcW taking what that leaves unhandled. m_hWnd is set from
 * WM_NCCREATE until WM_NCDESTROY.
 */
#include "ui/SDlgBaseWnd.h"

#include "utility/MainThreadDispatcher.h"

namespace SOUI
{
namespace
{
const wchar_t* const kHostClass = L"MainClsVNPhoneMirrorOvs";
}

SDlgBaseWnd::~SDlgBaseWnd()
{
    // The derived part is already gone here, so a derived window that handles its own destruction
    // messages must call DestroyWindow earlier.
    DestroyWindow();
}

HWND SDlgBaseWnd::Create(HWND parent, const wchar_t* title)
{
    // The static makes the class registration run once, however many windows are created.
    static const ATOM registered = []
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &SDlgBaseWnd::WindowProc;
        wc.lpszClassName = kHostClass;
        return RegisterClassW(&wc);
    }();
    (void)registered;
    return CreateWindowExW(0, kHostClass, title, 0, 0, 0, 0, 0, parent, nullptr, nullptr, this);
}

BOOL SDlgBaseWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

BOOL SDlgBaseWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD)
{
    if (uMsg == WM_INITDIALOG)
        CMainThreadDispatcher::GetInstance().FlushPending();
    if (uMsg == UM_MAIN_THREAD_TASK)
    {
        CMainThreadDispatcher::GetInstance().OnHostMessage(hWnd, uMsg, wParam, lParam);
        lResult = 0;
        return TRUE;
    }
    return FALSE;
}

LRESULT SDlgBaseWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
    {
        auto* self = static_cast<SDlgBaseWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_hWnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<SDlgBaseWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result);
    // Cleared after the handler has seen the message; the handler must not delete the object,
    // which is still used here.
    if (msg == WM_NCDESTROY)
    {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
    }
    return handled ? result : DefWindowProcW(hwnd, msg, wParam, lParam);
}
} // namespace SOUI
