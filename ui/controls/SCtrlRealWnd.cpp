/*
 * Has the application's handler create the native window, then adopts and places it and tells the
 * host. Painting only clears the area.
 */
#include "ui/controls/SCtrlRealWnd.h"

#include "platform/soui/core/SApplication.h"
#include "ui/dialogs/DialogIds.h"

using namespace SOUI;

BOOL SCtrlRealWnd::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SRealWnd::IsClass(name);
}

HRESULT SCtrlRealWnd::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (!StrEqualNoCase(name, L"setparent"))
        return SRealWnd::OnAttribute(name, value, bLoading);
    int n = 0;
    if (!TryParseInt(value, n))
        return E_FAIL;
    m_setParent = n != 0 ? 1 : 0;
    return S_FALSE;
}

BOOL SCtrlRealWnd::InitRealWnd()
{
    SApplication* app = SApplication::getSingletonPtr();
    IRealWndHandler* handler = app ? app->GetRealWndHandler() : nullptr;
    if (!handler)
        return FALSE;
    HWND made = handler->OnRealWndCreate(this);
    m_host = GetHostHwnd();
    const POINT origin = GetHostOrigin();
    // The host is already recorded at this point, but m_hRealWnd stays untouched.
    if (!made || !IsWindow(made))
        return FALSE; // nothing sent; the next show tries again
    m_hRealWnd = made;
    AdoptRealWnd();
    // The default placement runs only when the window was not yet initialised and the handler
    // returned zero, meaning it did not size the window itself.
    if (!m_bInit && !handler->OnRealWndSize(this))
        PlaceRealWnd(origin);
    handler->OnRealWndInit(this);
    // SendMessageW waits, so the host has handled the new window before this returns.
    SendMessageW(m_host, UM_REALWND_CREATED, reinterpret_cast<WPARAM>(this), m_setParent);
    return TRUE;
}

void SCtrlRealWnd::OnPaint(IRenderTarget* rt)
{
    rt->ClearRect(GetWindowRect(), kClearColor);
}
