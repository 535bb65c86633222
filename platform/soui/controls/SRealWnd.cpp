/*
 * Ties a native window, made and disposed of by the application's handler, to a control in the
 * layout. InitRealWnd obtains the window, after the XML, on a visible show or on request through
 * GetRealHwnd; AdoptRealWnd then gives it to the host. Relayouts and host moves lead to
 * PlaceRealWnd, which computes the rectangle, while show messages switch its visibility.
 * ReleaseRealWnd returns it to the handler when the host is destroyed or the control goes,
 * whichever comes first.
 */
#include "platform/soui/controls/SRealWnd.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SApplication.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/PlatformText.h"

#include <sstream>

namespace SOUI
{
namespace
{
IRealWndHandler* Handler()
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetRealWndHandler() : nullptr;
}

// The cast keeps the bits of a negative number: -2147483648 becomes 0x80000000, which is WS_POPUP.
// ok turns false when the text does not parse, and OnAttribute then returns E_FAIL.
DWORD ParseStyle(const SStringW& value, bool& ok)
{
    int n = 0;
    ok = TryParseInt(value, n);
    return static_cast<DWORD>(n);
}
} // namespace

SRealWnd::~SRealWnd()
{
    ReleaseRealWnd();
}

// The handler is called before the handle is cleared, so it can still read the window from the
// control. Once cleared, a second call, as from the destructor after WM_DESTROY, does not notify
// it again.
void SRealWnd::ReleaseRealWnd()
{
    // The handler made the window and disposes of it; the control only lets go.
    if (m_hRealWnd)
        if (IRealWndHandler* h = Handler())
            h->OnRealWndDestroy(this);
    m_hRealWnd = nullptr;
    m_adoptedBy = nullptr;
}

BOOL SRealWnd::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

HRESULT SRealWnd::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    bool ok = true;
    if (name == L"wndclass")
        m_realwndParam.m_strClassName = value;
    else if (name == L"wndname")
        m_realwndParam.m_strWindowName = value;
    else if (name == L"style")
        m_realwndParam.m_dwStyle = ParseStyle(value, ok);
    else if (name == L"exstyle")
        m_realwndParam.m_dwExStyle = ParseStyle(value, ok);
    else if (name == L"init")
        m_bInit = ParseBool(value) ? TRUE : FALSE;
    else
        return SWindow::OnAttribute(name, value, bLoading);
    return ok ? S_FALSE : E_FAIL;
}

BOOL SRealWnd::InitFromXml(SXmlNode node)
{
    if (!SWindow::InitFromXml(node))
        return FALSE;
    // The layout's document may go after loading: keep a copy of the parameters.
    if (SXmlNode params = node.Child(L"params"))
    {
        std::ostringstream text;
        params.Native().print(text, "", pugi::format_raw);
        m_realwndParam.m_xmlParams.LoadString(PlatformText::FromUtf8(text.str()));
    }
    if (m_bInit && !m_hRealWnd)
        InitRealWnd();
    return TRUE;
}

HWND SRealWnd::GetRealHwnd(BOOL bAutoCreate)
{
    // With "init" set, creation belongs to InitFromXml and the show message, so this does not
    // create the window even when asked to.
    if (bAutoCreate && !m_bInit && !m_hRealWnd)
        InitRealWnd();
    return m_hRealWnd;
}

HWND SRealWnd::GetHostHwnd() const
{
    SHostWnd* host = SHostWnd::FromWindow(const_cast<SRealWnd*>(this));
    return host ? host->m_hWnd : nullptr;
}

POINT SRealWnd::GetHostOrigin() const
{
    POINT origin{0, 0};
    if (HWND host = GetHostHwnd())
        ClientToScreen(host, &origin);
    return origin;
}

void SRealWnd::AdoptRealWnd()
{
    HWND host = GetHostHwnd();
    // Does nothing until the host has a native window, and nothing again for the same host.
    // PlaceRealWnd calls this each time, so a window made too early is adopted at a later
    // placement.
    if (!m_hRealWnd || !host || host == m_adoptedBy)
        return;
    m_adoptedBy = host;
    SdlWindowSystem::Instance().Adopt(m_hRealWnd, host);
}

BOOL SRealWnd::InitRealWnd()
{
    IRealWndHandler* h = Handler();
    if (!h)
        return FALSE;
    HWND made = h->OnRealWndCreate(this);
    if (!made || !IsWindow(made))
        return FALSE; // tried again on the next show
    m_hRealWnd = made;
    AdoptRealWnd();
    // With "init" the window may be made before any layout, so neither the handler's sizing nor
    // the placement runs here; a later relayout or host move places it.
    if (!m_bInit && !h->OnRealWndSize(this))
        PlaceRealWnd(GetHostOrigin());
    h->OnRealWndInit(this);
    return TRUE;
}

void SRealWnd::PlaceRealWnd(POINT hostOrigin)
{
    if (!m_hRealWnd || !IsWindow(m_hRealWnd))
        return;
    AdoptRealWnd();
    // For a control at (10,20) sized 100 by 50 and a host origin of (100,200), a top-level window
    // goes to (110,220), while a WS_CHILD one stays at (10,20).
    CRect rc = GetWindowRect();
    // A child of the host is placed in the host's coordinates already.
    if (!(GetWindowLongPtrW(m_hRealWnd, GWL_STYLE) & WS_CHILD))
        rc.OffsetRect(hostOrigin.x, hostOrigin.y);
    SetWindowPos(m_hRealWnd, nullptr, rc.left, rc.top, rc.Width(), rc.Height(), SWP_NOACTIVATE | SWP_NOZORDER);
}

BOOL SRealWnd::OnRelayout(const CRect& rcWnd)
{
    if (!SWindow::OnRelayout(rcWnd))
        return FALSE;
    IRealWndHandler* h = Handler();
    // Passing FALSE keeps a layout pass from creating the window.
    HWND real = GetRealHwnd(FALSE);
    if (!h || !real || !IsWindow(real) || h->OnRealWndPosition(this, rcWnd))
        return TRUE;
    PlaceRealWnd(GetHostOrigin());
    return TRUE;
}

BOOL SRealWnd::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == WM_SHOWWINDOW)
    {
        // The base class handles the message first, so that IsVisible below is asked after its
        // update. The answer can differ from the message's own flag, for instance under a hidden
        // parent.
        SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        const BOOL visible = IsVisible(TRUE);
        if (visible && !m_hRealWnd)
            InitRealWnd();
        if (m_hRealWnd && IsWindow(m_hRealWnd))
            ShowWindow(m_hRealWnd, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
        return TRUE;
    }
    if (msg == WM_DESTROY)
    {
        // The host window goes: so does the real window, as a child window would.
        ReleaseRealWnd();
        result = 0;
        return TRUE;
    }
    if (msg == WM_MOVE)
    {
        const POINT origin = PointOf(lParam);
        // Uses the origin carried by the message rather than asking the host for it again.
        PlaceRealWnd(origin);
        result = 0;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}
} // namespace SOUI
