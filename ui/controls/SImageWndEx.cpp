/*
 * Draws a second picture, loaded by m_loader from an address, over the kit's own. A load needs a
 * host window to report to, so an address given earlier waits in m_pendingUrl until the first
 * paint that finds one. When a load ends, the host calls DeliverImageLoaded, which finds the
 * control in the tree and sends it the message that makes it repaint.
 */
#include "ui/controls/SImageWndEx.h"

#include "platform/soui/core/SHostWnd.h"
#include "ui/UiMessageIds.h"

namespace SOUI
{
// The control's address serves as the identity that comes back in the message's lParam.
SImageWndEx::SImageWndEx() : m_loader(nullptr, reinterpret_cast<LPARAM>(this))
{
}

// The loader (a member) stops its load first; a finished load may still have posted the message,
// which then finds no control (DeliverImageLoaded).
SImageWndEx::~SImageWndEx() = default;

BOOL SImageWndEx::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SImageWnd::IsClass(name);
}

bool SImageWndEx::TakeHost()
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    const HWND hwnd = host ? host->m_hWnd : nullptr;
    m_loader.SetHost(hwnd);
    return hwnd != nullptr;
}

void SImageWndEx::LoadUrl(const SStringW& url)
{
    if (!TakeHost())
    {
        // A later address given before the host exists replaces this one, so only the last is
        // loaded.
        m_loadPending = true;
        m_pendingUrl = url;
        return;
    }
    m_loadPending = false;
    m_loader.LoadUrl(url);
}

void SImageWndEx::StartPendingLoad()
{
    if (m_loadPending && TakeHost())
    {
        m_loadPending = false;
        m_loader.LoadUrl(m_pendingUrl);
    }
}

HRESULT SImageWndEx::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    // There is no return here: the loader, and the base if the loader declines, still see "tile".
    if (name == L"tile")
        m_tileMode = ParseInt(value);
    if (name == L"url")
    {
        LoadUrl(value);
        Invalidate();
        return S_OK;
    }
    // Refreshes the host before the loader acts on an attribute, so that a load it might start
    // reports to the current window.
    TakeHost();
    const HRESULT hr = m_loader.SetAttribute(name, value);
    if (hr == E_NOTIMPL)
        return SImageWnd::OnAttribute(name, value, bLoading);
    // The base draws with m_fl, so the loader's parsed filter is copied there to keep both
    // pictures alike.
    if (name == L"filter" && hr == S_OK)
        m_fl = m_loader.Filter();
    Invalidate();
    return hr;
}

BOOL SImageWndEx::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == UM_IMAGE_LOADED)
    {
        // The loader already holds the picture, so a repaint is all that is needed.
        Invalidate();
        result = 0;
        return TRUE;
    }
    return SImageWnd::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SImageWndEx::OnScaleChanged(int scale)
{
    SImageWnd::OnScaleChanged(scale);
    if (m_loadPending)
        return; // the first paint loads at the new scale anyway
    LoadUrl(m_loader.GetUrl());
}

void SImageWndEx::OnPaint(IRenderTarget* rt)
{
    StartPendingLoad();
    const CRect client = GetClientRect();
    const bool clip = m_loader.ClipToShape() && m_loader.Shape() == CASyncBitmap::kShapeCircle;
    if (clip)
        rt->PushClipEllipse(client);
    if (m_loader.KeepSkinRatio() && m_pSkin)
    {
        // The plain window's painting replaces SImageWnd's here; otherwise the skin would also be
        // drawn in the base's way, beneath the one that keeps its ratio.
        SWindow::OnPaint(rt);
        const CSize size = m_pSkin->GetSkinSize();
        m_pSkin->DrawByState(rt, ImageUrlLoader::SkinRect(size.cx, size.cy, client), m_iIcon);
    }
    else
        SImageWnd::OnPaint(rt);
    // Drawn after the skin and before the clip is popped, so the loaded picture covers the skin
    // and is cut to the same ellipse.
    m_loader.Paint(rt, client, m_tileMode);
    if (clip)
        rt->PopClip();
}

bool SImageWndEx::DeliverImageLoaded(SWindow* root, LPARAM lParam)
{
    if (!root)
        return false;
    // Only a control still in the tree is told: the pointer is compared, never followed.
    std::vector<SWindow*> stack{root};
    while (!stack.empty())
    {
        SWindow* w = stack.back();
        stack.pop_back();
        // The cast runs on a window taken from the live tree, and lParam is only compared as a
        // number, so an address whose control is gone simply matches nothing.
        if (auto* img = dynamic_cast<SImageWndEx*>(w); img && reinterpret_cast<LPARAM>(img) == lParam)
        {
            img->SendSwndMessage(UM_IMAGE_LOADED, 0, lParam);
            return true;
        }
        stack.insert(stack.end(), w->Children().begin(), w->Children().end());
    }
    return false;
}
} // namespace SOUI
