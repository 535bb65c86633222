#pragma once
// "realwnd": a control that keeps a native window (made by the application's IRealWndHandler) in
// its place. The window is made when the control is first shown (or right after the XML with
// "init"), adopted by the host: it gets no SDL window of its own, its pictures are drawn at its
// place in the host's renderer beneath the controls. It is placed at the host's client origin
// plus the control's rectangle (screen coordinates for a top-level window, host coordinates
// for a child of the host) on every relayout and every move of the host, shown and hidden with
// the control, and handed back to the handler when the control goes.
#include "platform/soui/core/IRealWndHandler.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/res/SXml.h"

namespace SOUI
{
struct SRealWndParam
{
    SStringW m_strClassName;  // "wndclass"
    SStringW m_strWindowName; // "wndname"
    DWORD m_dwStyle = 0;      // "style"
    DWORD m_dwExStyle = 0;    // "exstyle"
    SXmlDoc m_xmlParams;      // a copy of the <params> child; Root() is null without one
};

class SRealWnd : public SWindow
{
public:
    SRealWnd() = default;
    ~SRealWnd() override;

    static const wchar_t* GetClassName() { return L"realwnd"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // Attributes, the <params> child, then, with "init", the native window.
    BOOL InitFromXml(SXmlNode node) override;

    const SRealWndParam& GetRealWndParam() const { return m_realwndParam; }
    BOOL GetInitFlag() const { return m_bInit; }
    // The native window; with bAutoCreate it is made first when "init" is not set and none
    // exists yet.
    HWND GetRealHwnd(BOOL bAutoCreate = TRUE);
    // The creation step: asks the handler for the window, has the host adopt it, places it
    // (unless the handler sized it) and tells the handler. TRUE when a window exists after it.
    virtual BOOL InitRealWnd();

    // The host window holding the control (null when it has no native window yet).
    HWND GetHostHwnd() const;
    // The host's client origin on the screen ((0,0) without a host).
    POINT GetHostOrigin() const;
    // Puts the native window at hostOrigin + the control's rectangle, without activating it or
    // changing its Z order; nothing without a window.
    void PlaceRealWnd(POINT hostOrigin);

    // A new rectangle from the layout: placed, unless the handler places it itself.
    BOOL OnRelayout(const CRect& rcWnd) override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    // WM_SHOWWINDOW: made on the first visible show, then shown or hidden with the control.
    // WM_MOVE (lParam the host's new client origin on the screen): follows the host.
    // WM_DESTROY (the host window goes): the window is handed back to the handler.
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // Has the host show the window inside it (once the host has a native window).
    void AdoptRealWnd();
    // Hands the window back to the handler (on WM_DESTROY of the host, or with the control).
    void ReleaseRealWnd();

    HWND m_hRealWnd = nullptr;
    SRealWndParam m_realwndParam;
    BOOL m_bInit = FALSE;
    HWND m_adoptedBy = nullptr;
};
} // namespace SOUI
