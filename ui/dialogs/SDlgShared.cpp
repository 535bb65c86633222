/*
 * Gives a window its private style pool, its list of part windows, a tooltip swap and a size
 * repair. LoadThemeStyle fills the pool and puts it on the shared style stack; m_pushed records
 * that, so it is taken off just once. Host messages go through RouteToParts, which filters, to
 * ForwardToParts, which delivers. ReplaceToolTip and CleanUpToolTip pair up around the host
 * window's life.
 */
#include "ui/dialogs/SDlgShared.h"

#include "platform/soui/core/SApplication.h"
#include "platform/soui/res/SUiContext.h"
#include "ui/dialogs/SMgrTooltip.h"

#include <algorithm>

namespace SOUI
{
SDlgShared::SDlgShared()
{
    m_pool.Attach(new SStylePool());
}

SDlgShared::~SDlgShared()
{
    // The shared stack must not go on asking the pool of a window that is gone.
    if (m_pushed)
        SUiContext::Get().Styles().PopStylePool(m_pool);
}

void SDlgShared::LoadThemeStyle(SXmlNode layout, const SStringW& styleName)
{
    // A second load starts afresh: the old classes go and the pool leaves the stack, so it is not
    // pushed twice.
    if (m_pool->Count() > 0)
    {
        m_pool->Clear();
        if (m_pushed)
            SUiContext::Get().Styles().PopStylePool(m_pool);
        m_pushed = false;
    }
    // The layout's own classes, then those of the window's theme.
    if (SXmlNode style = layout.Child(L"style"))
        m_pool->Init(style);
    SXmlNode themeStyle = layout.Child(L"themeStyle");
    if (themeStyle && !themeStyle.Children().empty())
        m_pool->InitFromThemeStyle(themeStyle, styleName);
    if (m_pool->Count() > 0)
    {
        SUiContext::Get().Styles().PushStylePool(m_pool);
        m_pushed = true;
    }
}

void SDlgShared::RemovePartWnd(SWindow* part)
{
    auto it = std::find(m_parts.begin(), m_parts.end(), part);
    if (it != m_parts.end())
        m_parts.erase(it);
}

bool SDlgShared::RouteToParts(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const bool partMessage = msg == WM_COPYDATA || msg == WM_COMMAND || msg == WM_TIMER || msg >= WM_USER;
    return partMessage && ForwardToParts(msg, wParam, lParam);
}

bool SDlgShared::ForwardToParts(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A part may change the list while it handles the message: walk a copy, skipping the gone.
    const std::vector<SWindow*> parts = m_parts;
    for (SWindow* part : parts)
    {
        // Compared by address before the call, so a part that an earlier handler removed is not
        // touched, even if it is already deleted. One added meanwhile waits for the next message.
        if (std::find(m_parts.begin(), m_parts.end(), part) == m_parts.end())
            continue;
        BOOL handled = FALSE;
        part->SendSwndMessage(msg, wParam, lParam, &handled);
        if (handled)
            return true;
    }
    return false;
}

void SDlgShared::ReplaceToolTip(SHostWnd* host)
{
    IToolTip* kit = host->GetToolTip();
    if (!kit)
        return; // the tooltip window itself
    SMessageLoop* loop = host->GetMsgLoop();
    // The loop must let go of the kit's tooltip before the factory destroys it, or it would keep a
    // dead filter.
    if (loop)
        loop->RemoveMessageFilter(kit);
    SApplication* app = SApplication::getSingletonPtr();
    if (IToolTipFactory* factory = app ? app->GetToolTipFactory() : nullptr)
        factory->DestroyToolTip(kit);
    auto* mine = new SMgrTooltip();
    mine->SetHost(host->m_hWnd);
    host->SetToolTip(mine);
    if (loop)
        loop->AddMessageFilter(mine);
}

void SDlgShared::CleanUpToolTip(SHostWnd* host)
{
    // The cast leaves a tooltip of another kind alone and makes a second call do nothing.
    auto* mine = dynamic_cast<SMgrTooltip*>(host->GetToolTip());
    if (!mine)
        return;
    if (SMessageLoop* loop = host->GetMsgLoop())
        loop->RemoveMessageFilter(mine);
    host->SetToolTip(nullptr);
    delete mine;
}

void SDlgShared::RepairSize(HWND hwnd, LPARAM screenSize)
{
    MINMAXINFO mmi{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    const LONG minW = mmi.ptMinTrackSize.x, minH = mmi.ptMinTrackSize.y;
    if (minW == 0 || minH == 0)
        return;
    RECT rc;
    GetWindowRect(hwnd, &rc);
    LONG width = rc.right - rc.left, height = rc.bottom - rc.top;
    // The height decides whether anything is repaired. With a 600x400 minimum on a 1920x1080
    // screen, a 500x300 window becomes 600x400; on a 1920x360 screen it becomes 600x360. A screen
    // side given as 0 leaves that side of the window as it is.
    if (height >= minH)
        return;
    const LONG screenW = static_cast<LONG>(screenSize & 0xFFFF), screenH = static_cast<LONG>((screenSize >> 16) & 0xFFFF);
    if (width < minW && screenW != 0)
        width = std::min(minW, screenW);
    if (screenH != 0)
        height = std::min(minH, screenH);
    MoveWindow(hwnd, rc.left, rc.top, width, height, TRUE);
}
} // namespace SOUI
