#include "platform/soui/core/SHostWnd.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SAccelerator.h"
#include "platform/soui/core/SApplication.h"
#include "platform/soui/core/SImeText.h"
#include "platform/soui/core/SWindowHit.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlCursor.h"
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/MessageClock.h"

#include <algorithm>

namespace SOUI
{
namespace
{
const wchar_t* const kHostClass = L"SOUIHOST";

std::vector<SHostWnd*>& HostList()
{
    static std::vector<SHostWnd*> hosts;
    return hosts;
}

// Real-window controls follow their host: they keep their native windows over them when it
// moves (WM_MOVE) and hand them back when it is destroyed (WM_DESTROY).
void TellRealWnds(SWindow* w, UINT msg, LPARAM lParam)
{
    for (SWindow* c : std::vector<SWindow*>(w->Children()))
    {
        if (c->IsClass(L"realwnd"))
            c->SendSwndMessage(msg, 0, lParam);
        TellRealWnds(c, msg, lParam);
    }
}

bool HoldsRealWnd(SWindow* w)
{
    for (SWindow* c : w->Children())
        if (c->IsClass(L"realwnd") || HoldsRealWnd(c))
            return true;
    return false;
}

// The first shown, enabled window (depth first) whose accelerator is the key.
SWindow* FindAccel(SWindow* w, DWORD key)
{
    for (SWindow* c : w->Children())
    {
        if (!c->IsVisible(FALSE) || c->IsDisabled(FALSE))
            continue;
        if (c->GetAccelKey() == key)
            return c;
        if (SWindow* inner = FindAccel(c, key))
            return inner;
    }
    return nullptr;
}
} // namespace

SHostWnd* SHostWnd::FromWindow(SWindow* w)
{
    SWindow* root = w ? w->GetRoot() : nullptr;
    for (SHostWnd* host : HostList())
        if (&host->m_root == root)
            return host;
    return nullptr;
}

SMessageLoop* SHostWnd::GetMsgLoop()
{
    SApplication* app = SApplication::getSingletonPtr();
    return app && m_hWnd ? app->GetMsgLoop(GetWindowThreadProcessId(m_hWnd, nullptr)) : nullptr;
}

const std::vector<SHostWnd*>& SHostWnd::Hosts()
{
    return HostList();
}

SHostWnd::SHostWnd(const SStringW& layoutName) : m_layoutName(layoutName)
{
    // One paint serves every mark made before it runs.
    m_root.SetInvalidateHandler(
        [this]
        {
            if (m_hWnd && !m_paintPosted)
                m_paintPosted = PostMessageW(m_hWnd, WM_PAINT, 0, 0) != FALSE;
        });
}

void SHostWnd::LayOutPending()
{
    if (m_root.PendingLayouts() > 0 && !m_root.IsInLayout() && !m_root.GetWindowRect().IsRectNull())
        m_root.UpdateLayout();
}

IRenderTarget* SHostWnd::GetCanvas()
{
    // What the layout moves is marked, and painted below.
    LayOutPending();
    RECT rc{0, 0, 0, 0};
    if (m_hWnd)
        GetClientRect(m_hWnd, &rc);
    const CSize size(std::clamp<LONG>(rc.right - rc.left, 1, kMaxCanvasSide),
                     std::clamp<LONG>(rc.bottom - rc.top, 1, kMaxCanvasSide));
    if (!m_canvas)
    {
        if (FAILED(SUiContext::Get().RenderFactory()->CreateRenderTarget(&m_canvas, size.cx, size.cy)))
            m_canvas = nullptr;
    }
    else if (m_canvas->GetSize() != size)
    {
        if (FAILED(m_canvas->Resize(size)))
            m_canvas = nullptr;
        m_root.Invalidate();
    }
    if (!m_canvas)
        return nullptr; // nothing to paint on (out of memory): the next paint tries again
    const CRect dirty = m_root.TakeInvalidRect();
    CRect area;
    if (area.IntersectRect(dirty, CRect(0, 0, size.cx, size.cy)))
    {
        m_canvas->ClearRect(area, 0);
        m_root.PaintTree(m_canvas, area);
    }
    // Painted here (for a save, or a translucent window above) is still to be shown.
    m_unshown.UnionRect(m_unshown, area);
    return m_canvas;
}

void SHostWnd::PaintNow()
{
    m_paintPosted = false;
    IRenderTarget* canvas = GetCanvas();
    if (!m_hWnd || !canvas)
        return;
    IBitmap* shown = canvas->GetCurrentBitmap();
    CRect dirty = m_unshown;
    m_unshown = CRect();
    if (m_attrs.translucent)
    {
        // Composed again only when something changed: a new picture of a real window alone
        // leaves the frame as it was.
        if (!dirty.IsRectEmpty() || !m_frame || m_frame->GetSize() != canvas->GetSize())
        {
            shown = ComposeFrame(canvas);
            dirty = CRect(CPoint(0, 0), canvas->GetSize());
        }
        else
            shown = m_frame->GetCurrentBitmap();
    }
    if (SdlWindowSystem::Instance().IsStarted())
        SdlWindowSystem::Instance().Present(m_hWnd, shown, dirty);
    if (dirty.IsRectEmpty())
        return;
    RECT win;
    GetWindowRect(m_hWnd, &win);
    dirty.OffsetRect(win.left, win.top);
    ShowThroughAbove(dirty);
}

IBitmap* SHostWnd::ComposeFrame(IRenderTarget* canvas)
{
    const CSize size = canvas->GetSize();
    if (!m_frame)
    {
        if (FAILED(SUiContext::Get().RenderFactory()->CreateRenderTarget(&m_frame, size.cx, size.cy)))
            m_frame = nullptr;
    }
    else if (m_frame->GetSize() != size && FAILED(m_frame->Resize(size)))
        m_frame = nullptr;
    if (!m_frame)
        return canvas->GetCurrentBitmap(); // shown without what lies beneath
    const CRect all(CPoint(0, 0), size);
    m_frame->ClearRect(all, RGBA(0, 0, 0, 255)); // the bare screen
    RECT mine;
    GetWindowRect(m_hWnd, &mine);
    // The windows beneath, bottom first, each over the ones under it.
    const std::vector<HWND> order = MessageCore::TopLevelZOrder();
    const size_t self = static_cast<size_t>(std::find(order.begin(), order.end(), m_hWnd) - order.begin());
    for (size_t i = order.size(); i-- > self + 1;)
    {
        HWND h = order[i];
        if (SdlVideoSlot::HostOf(h))
            continue; // shown inside its host, not on its own
        auto found = std::find_if(HostList().begin(), HostList().end(), [h](SHostWnd* x) { return x->m_hWnd == h; });
        if (found == HostList().end() || !IsWindowVisible(h) || IsIconic(h))
            continue;
        RECT r;
        GetWindowRect(h, &r);
        IRenderTarget* below = (*found)->GetCanvas();
        if (!below)
            continue;
        const CRect at(r.left - mine.left, r.top - mine.top, r.right - mine.left, r.bottom - mine.top);
        m_frame->BitBlt(at, below, 0, 0, SRCALPHA);
        (*found)->DrawPicturesInto(m_frame, at);
    }
    // Real windows inside lie above everything beneath: their place is the hole their pictures
    // show through.
    for (HWND real : SdlVideoSlot::AdoptedBy(m_hWnd))
    {
        RECT r;
        if (IsWindowVisible(real) && GetWindowRect(real, &r))
            m_frame->ClearRect(CRect(r.left - mine.left, r.top - mine.top, r.right - mine.left, r.bottom - mine.top), 0);
    }
    m_frame->BitBlt(all, canvas, 0, 0, SRCALPHA);
    return m_frame->GetCurrentBitmap();
}

void SHostWnd::DrawPicturesInto(IRenderTarget* target, const CRect& at)
{
    // The pictures of real windows exist only in this window's composition: read back there,
    // where they lie (with the controls over them), so a mask over this window dims them too.
    const std::vector<HWND> reals = SdlVideoSlot::AdoptedBy(m_hWnd);
    SdlPresenter* presenter =
        reals.empty() || !SdlWindowSystem::Instance().IsStarted() ? nullptr : SdlWindowSystem::Instance().PresenterOf(m_hWnd);
    std::vector<Uint32> argb;
    int w = 0, h = 0;
    CAutoRefPtr<IBitmap> composed;
    if (!presenter || !presenter->ReadPixels(argb, w, h) ||
        FAILED(SUiContext::Get().RenderFactory()->CreateBitmap(&composed)))
        return;
    for (Uint32& px : argb)
        px |= 0xFF000000u; // composed over black: opaque
    if (FAILED(composed->Init(w, h, argb.data())))
        return;
    RECT mine;
    GetWindowRect(m_hWnd, &mine);
    for (HWND real : reals)
    {
        RECT r;
        if (!IsWindowVisible(real) || IsIconic(real) || !GetWindowRect(real, &r))
            continue;
        CRect place(r.left - mine.left, r.top - mine.top, r.right - mine.left, r.bottom - mine.top);
        place.IntersectRect(place, CRect(0, 0, w, h));
        if (place.IsRectEmpty())
            continue;
        target->DrawBitmap(CRect(at.left + place.left, at.top + place.top, at.left + place.right, at.top + place.bottom),
                           composed, place.left, place.top);
    }
}

void SHostWnd::OnPlacementChanged()
{
    // Translucent windows above show this one's old and new place; one itself moved composes
    // its whole frame again.
    RECT now;
    GetWindowRect(m_hWnd, &now);
    ShowThroughAbove(m_placed);
    ShowThroughAbove(now);
    if (m_attrs.translucent && !(CRect(now) == m_placed))
        m_root.Invalidate();
    m_placed = now;
}

void SHostWnd::ShowThroughAbove(const CRect& screenArea)
{
    const std::vector<HWND> order = MessageCore::TopLevelZOrder();
    for (HWND h : order)
    {
        if (h == m_hWnd)
            return; // only the windows above show this one through
        for (SHostWnd* host : HostList())
        {
            if (host->m_hWnd != h || !host->m_attrs.translucent || !IsWindowVisible(h))
                continue;
            RECT r;
            GetWindowRect(h, &r);
            CRect overlap;
            if (overlap.IntersectRect(screenArea, r))
            {
                overlap.OffsetRect(-r.left, -r.top);
                host->m_root.InvalidateRect(overlap);
            }
        }
    }
}

bool SHostWnd::FadeIn(UINT ms)
{
    m_fade.Stop();
    SdlWindowSystem& system = SdlWindowSystem::Instance();
    if (!m_hWnd || !IsWindowVisible(m_hWnd) || !system.IsStarted() ||
        !system.SetOpacity(m_hWnd, ms ? 0.0f : 1.0f))
        return false;
    if (ms == 0)
        return true;
    m_fade.host = this;
    m_fade.start = MessageClock::Now();
    m_fade.ms = ms;
    m_fade.running = RegisterTimelineHandler(&m_fade);
    if (!m_fade.running)
        system.SetOpacity(m_hWnd, 1.0f); // no timeline: never left see-through
    return m_fade.running;
}

void SHostWnd::Fade::OnNextFrame()
{
    const std::uint64_t elapsed = MessageClock::Now() - start;
    const float opacity = elapsed >= ms ? 1.0f : static_cast<float>(elapsed) / static_cast<float>(ms);
    SdlWindowSystem::Instance().SetOpacity(host->m_hWnd, opacity);
    if (opacity >= 1.0f)
        Stop();
}

void SHostWnd::Fade::Stop()
{
    if (!running)
        return;
    running = false;
    host->UnregisterTimelineHandler(this);
    // Stopped early (the window goes): whole again.
    if (host->m_hWnd && SdlWindowSystem::Instance().IsStarted())
        SdlWindowSystem::Instance().SetOpacity(host->m_hWnd, 1.0f);
}

HRESULT SHostWnd::SaveAsPng(const SStringW& path)
{
    IRenderTarget* canvas = GetCanvas();
    if (!canvas)
        return E_OUTOFMEMORY;
    // The pictures of real windows exist only in the composition: save what the screen shows.
    if (m_hWnd && !SdlVideoSlot::AdoptedBy(m_hWnd).empty())
        if (SdlPresenter* presenter = SdlWindowSystem::Instance().PresenterOf(m_hWnd))
        {
            PaintNow(); // pictures handed over since the last paint are shown first
            std::vector<Uint32> argb;
            int w = 0, h = 0;
            CAutoRefPtr<IBitmap> composed;
            if (presenter->ReadPixels(argb, w, h) &&
                SUCCEEDED(SUiContext::Get().RenderFactory()->CreateBitmap(&composed)))
            {
                for (Uint32& px : argb)
                    px |= 0xFF000000u; // the screen has no see-through pixels
                if (SUCCEEDED(composed->Init(w, h, argb.data())))
                    return composed->Save(path, ImageFormat::PNG);
            }
        }
    IBitmap* shown = m_attrs.translucent && m_hWnd ? ComposeFrame(canvas) : canvas->GetCurrentBitmap();
    return shown->Save(path, ImageFormat::PNG);
}

std::vector<STextCut> SHostWnd::FindTextCuts()
{
    IRenderTarget* canvas = GetCanvas();
    if (!canvas)
        return {};
    canvas->RecordTextCuts(true);
    m_root.Invalidate();
    GetCanvas();
    std::vector<STextCut> cuts = canvas->TakeTextCuts();
    canvas->RecordTextCuts(false);
    return cuts;
}

SHostWnd::~SHostWnd()
{
    // A window still alive goes through this class's own WM_DESTROY (a subclass's handling is
    // gone by now): its tooltip is destroyed and its real windows are handed back.
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    if (m_hWnd && IsWindow(m_hWnd))
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0); // not destroyed (another thread's): never reach us again
    std::erase(HostList(), this);
}

BOOL SHostWnd::InitFromXml(SXmlNode node)
{
    if (!node)
        return FALSE;
    // Host attributes go to the root, where texts find "trCtx" and the layout its size.
    for (const auto& [k, v] : node.Attributes())
        if (StrEqualNoCase(k, L"trCtx"))
            m_root.SetAttribute(k, v, TRUE);
        else if (StrEqualNoCase(k, L"title"))
            m_root.SetAttribute(L"text", v, TRUE);
        else if (StrEqualNoCase(k, L"translucent"))
            m_attrs.translucent = ParseBool(v);
        else if (StrEqualNoCase(k, L"toolwindow"))
            m_attrs.toolWindow = ParseBool(v);
        else if (StrEqualNoCase(k, L"alpha"))
            m_attrs.alpha = static_cast<BYTE>(std::clamp(ParseInt(v), 0, 255));
        else if (StrEqualNoCase(k, L"appWnd"))
            m_attrs.appWnd = ParseBool(v);
        else if (StrEqualNoCase(k, L"width") || StrEqualNoCase(k, L"height"))
            m_root.SetAttribute(k, v, TRUE);
        else if (StrEqualNoCase(k, L"resizable"))
            m_resizable = ParseBool(v);
        else if (StrEqualNoCase(k, L"margin"))
            m_margin = std::max(0, ParseInt(v));
        else if (StrEqualNoCase(k, L"minsize"))
            m_minSize = v;
    SXmlNode root = node.Child(L"root");
    return m_root.InitFromXml(root ? root : node);
}

HWND SHostWnd::CreateEx(HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy)
{
    // Hosts take the class the application was made with: other processes find a program's
    // window by it.
    const SApplication* app = SApplication::getSingletonPtr();
    const SStringW className = app && !app->GetHostClassName().empty() ? app->GetHostClassName() : kHostClass;
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = className.c_str();
        RegisterClassW(&wc); // a class registered before stays as it is
    }
    if (!m_layoutName.empty())
    {
        SXmlDoc doc;
        if (!SUiContext::Get().Providers().LoadXml(m_layoutName, doc) || !InitFromXml(doc.Root()))
            return nullptr;
        m_layoutDoc = doc;
    }
    // A size of 0 takes the layout's own ("width"/"height" of the host).
    if (cx <= 0 || cy <= 0)
    {
        const CSize wanted = m_root.MeasureSize(CSize());
        cx = cx > 0 ? cx : wanted.cx;
        cy = cy > 0 ? cy : wanted.cy;
    }
    // No larger window than a canvas can draw.
    cx = std::min(cx, kMaxCanvasSide);
    cy = std::min(cy, kMaxCanvasSide);
    HWND hwnd = CreateWindowExW(exStyle, className.c_str(), m_root.GetWindowText(FALSE).c_str(), style, x, y, cx, cy,
                                owner, nullptr, nullptr, this);
    return hwnd;
}

BOOL SHostWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

LRESULT SHostWnd::HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
    {
        auto* host = static_cast<SHostWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
        host->m_hWnd = hwnd;
        host->m_timers.Attach(hwnd);
        HostList().push_back(host);
        // The layout is in place: a host of real windows presents their pictures.
        if (HoldsRealWnd(&host->m_root))
            SdlWindowSystem::Instance().ComposesVideo(hwnd);
    }
    auto* host = reinterpret_cast<SHostWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (host && host->ProcessWindowMessage(hwnd, msg, wParam, lParam, result))
        return result;
    result = DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY && host)
    {
        std::erase(HostList(), host);
        host->m_hWnd = nullptr;
        host->m_timers.Clear();
        host->OnFinalMessage(hwnd);
    }
    return result;
}

SWindow* SHostWnd::HitTest(POINT pt)
{
    SWindow* w = DeepestChildAt(&m_root, pt);
    return w ? w : &m_root;
}

void SHostWnd::SetHover(SWindow* w)
{
    SWindow* old = m_hover.Get();
    if (old == w)
        return;
    m_hover.Set(w);
    if (old)
        Notify(old, WM_MOUSELEAVE, EVT_MOUSE_LEAVE, false);
    if (w && *w->AliveFlag())
        Notify(w, WM_MOUSEHOVER, EVT_MOUSE_HOVER, false);
    UpdateToolTip(m_hover.Get());
}

void SHostWnd::UpdateToolTip(SWindow* w)
{
    if (!m_tooltip)
        return;
    const SStringW tip = w ? w->GetToolTipText() : SStringW();
    if (tip.empty())
        m_tooltip->ClearTip();
    else
        m_tooltip->UpdateTip(TIPID{w->GetSwnd(), 0}, w->GetWindowRect(), tip, m_root.GetScale());
}

bool SHostWnd::OnKey(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
    {
        // An accelerator comes before the focused control, and the key's character never follows.
        m_swallowChar = false;
        const DWORD key = SAccelerator::Make(static_cast<WORD>(wParam), SAccelerator::HeldModifiers());
        if (SWindow* w = FindAccel(&m_root, key))
        {
            m_swallowChar = true;
            w->FireCommand();
            return true;
        }
    }
    else if (msg == WM_CHAR && m_swallowChar)
    {
        m_swallowChar = false;
        return true;
    }
    else if (msg == WM_KEYUP)
        m_swallowChar = false; // a key without a character (ctrl+s) keeps no later one from its control
    SWindow* target = m_focus.Get();
    if (!target || target->IsDisabled(TRUE) || !target->IsVisible(TRUE))
        return false;
    BOOL handled = FALSE;
    result = target->SendSwndMessage(msg, wParam, lParam, &handled);
    return handled;
}

void SHostWnd::SetFocus(SWindow* w)
{
    SWindow* old = m_focus.Get();
    if (old == w)
        return;
    m_focus.Set(w);
    if (old)
        Notify(old, WM_KILLFOCUS, EVT_KILLFOCUS, true);
    if (w && *w->AliveFlag())
        Notify(w, WM_SETFOCUS, EVT_SETFOCUS, true);
}

void SHostWnd::Notify(SWindow* w, UINT msg, int event, bool bubble)
{
    // Either step may destroy the window: hold its flag, not the window.
    const std::shared_ptr<const bool> alive = w->AliveFlag();
    w->SendSwndMessage(msg);
    if (!*alive)
        return;
    EventArgs e(w, event);
    e.bubbleUp = bubble;
    w->FireEvent(e);
}

void SHostWnd::SetCapture(SWindow* w)
{
    m_capture.Set(w);
    if (w && m_hWnd)
        ::SetCapture(m_hWnd);
}

void SHostWnd::ReleaseCapture()
{
    m_capture.Set(nullptr);
    if (m_hWnd && ::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

POINT SHostWnd::ScreenPoint(LPARAM lParam) const
{
    POINT p = PointOf(lParam);
    ClientToScreen(m_hWnd, &p);
    return p;
}

WPARAM SHostWnd::EdgeAt(POINT p) const
{
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    if (!m_resizable || IsZoomed(m_hWnd) || m_margin <= 0)
        return 0;
    const bool left = p.x < m_margin, right = p.x >= rc.right - m_margin;
    const bool top = p.y < m_margin, bottom = p.y >= rc.bottom - m_margin;
    if (top)
        return left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP;
    if (bottom)
        return left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
    return left ? WMSZ_LEFT : right ? WMSZ_RIGHT : 0;
}

SStringW SHostWnd::CursorAt(POINT client)
{
    if (!m_capture.Get())
        switch (EdgeAt(client))
        {
        case WMSZ_LEFT:
        case WMSZ_RIGHT:
            return L"sizewe";
        case WMSZ_TOP:
        case WMSZ_BOTTOM:
            return L"sizens";
        case WMSZ_TOPLEFT:
        case WMSZ_BOTTOMRIGHT:
            return L"sizenwse";
        case WMSZ_TOPRIGHT:
        case WMSZ_BOTTOMLEFT:
            return L"sizenesw";
        default:
            break;
        }
    // The pointed window's own cursor, else the nearest one its parents ask for.
    for (SWindow* w = m_capture.Get() ? m_capture.Get() : HitTest(client); w; w = w->GetParent())
        if (!w->GetCursorName().empty())
            return w->GetCursorName();
    return L"arrow";
}

void SHostWnd::BeginMove()
{
    if (!m_hWnd || IsZoomed(m_hWnd))
        return;
    m_drag.mode = Drag::Move;
    m_drag.start = m_lastCursor;
    GetWindowRect(m_hWnd, &m_drag.startRect);
    ::SetCapture(m_hWnd);
    SendMessageW(m_hWnd, WM_ENTERSIZEMOVE, 0, 0);
}

bool SHostWnd::OnDrag(UINT msg, LPARAM lParam)
{
    const POINT now = ScreenPoint(lParam);
    if (msg == WM_LBUTTONUP)
    {
        m_drag.mode = Drag::None;
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        SendMessageW(m_hWnd, WM_EXITSIZEMOVE, 0, 0);
        return true;
    }
    if (msg != WM_MOUSEMOVE)
        return true;
    const int dx = now.x - m_drag.start.x, dy = now.y - m_drag.start.y;
    RECT r = m_drag.startRect;
    if (m_drag.mode == Drag::Move)
    {
        SetWindowPos(m_hWnd, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    const WPARAM e = m_drag.edge;
    if (e == WMSZ_LEFT || e == WMSZ_TOPLEFT || e == WMSZ_BOTTOMLEFT)
        r.left += dx;
    if (e == WMSZ_RIGHT || e == WMSZ_TOPRIGHT || e == WMSZ_BOTTOMRIGHT)
        r.right += dx;
    if (e == WMSZ_TOP || e == WMSZ_TOPLEFT || e == WMSZ_TOPRIGHT)
        r.top += dy;
    if (e == WMSZ_BOTTOM || e == WMSZ_BOTTOMLEFT || e == WMSZ_BOTTOMRIGHT)
        r.bottom += dy;
    // Never below the minimum the window answers; the moving edge gives way, not the fixed one.
    MINMAXINFO mmi{};
    mmi.ptMaxTrackSize = POINT{32767, 32767};
    SendMessageW(m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    const LONG minW = std::max<LONG>(mmi.ptMinTrackSize.x, 1), minH = std::max<LONG>(mmi.ptMinTrackSize.y, 1);
    if (r.right - r.left < minW)
    {
        if (r.left != m_drag.startRect.left)
            r.left = r.right - minW;
        else
            r.right = r.left + minW;
    }
    if (r.bottom - r.top < minH)
    {
        if (r.top != m_drag.startRect.top)
            r.top = r.bottom - minH;
        else
            r.bottom = r.top + minH;
    }
    SendMessageW(m_hWnd, WM_SIZING, e, reinterpret_cast<LPARAM>(&r));
    SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void SHostWnd::OnMouse(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_lastCursor = ScreenPoint(lParam);
    if (m_drag.mode != Drag::None)
    {
        OnDrag(msg, lParam);
        return;
    }
    if (msg == WM_LBUTTONDOWN && !m_capture.Get())
        if (const WPARAM edge = EdgeAt(PointOf(lParam)))
        {
            m_drag.mode = Drag::Size;
            m_drag.edge = edge;
            m_drag.start = ScreenPoint(lParam);
            GetWindowRect(m_hWnd, &m_drag.startRect);
            ::SetCapture(m_hWnd);
            SendMessageW(m_hWnd, WM_ENTERSIZEMOVE, 0, 0);
            return;
        }
    const POINT pt = PointOf(lParam);
    SWindow* target = m_capture.Get();
    if (!target)
    {
        target = HitTest(pt);
        SetHover(target);
    }
    if (msg == WM_MOUSEMOVE)
        SdlCursor::Show(CursorAt(pt));
    if (!target || target->IsDisabled(TRUE))
        return;
    const std::shared_ptr<const bool> alive = target->AliveFlag();
    if ((msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN) && target->IsFocusable())
    {
        SetFocus(target);
        if (!*alive)
            return;
    }
    target->SendSwndMessage(msg, wParam, lParam);
    if (*alive && msg == WM_LBUTTONDOWN)
    {
        EventArgs e(target, EVT_LBUTTONDOWN);
        target->FireEvent(e);
    }
    // A release ends a held press: the pointer may now be over another window.
    if (msg == WM_LBUTTONUP && !m_capture.Get() && m_hWnd)
        SetHover(HitTest(pt));
}

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD)
{
    lResult = 0;
    switch (uMsg)
    {
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED)
            m_root.Move(CRect(0, 0, static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF)));
        return TRUE;
    case WM_PAINT:
        PaintNow();
        return TRUE;
    case WM_WINDOWPOSCHANGED:
        OnPlacementChanged();
        return FALSE; // the default placement still runs
    case WM_SHOWWINDOW:
        OnPlacementChanged();
        // The tree hears that its host opened or closed (real windows are made on first show),
        // laid out first: the first WM_SIZE comes after the first show.
        if (wParam)
        {
            RECT rc;
            GetClientRect(m_hWnd, &rc);
            if (!(m_root.GetWindowRect() == CRect(rc)) && !IsIconic(m_hWnd))
                m_root.Move(CRect(rc));
        }
        m_root.SendSwndMessage(WM_SHOWWINDOW, wParam, wParam ? SW_PARENTOPENING : SW_PARENTCLOSING);
        return FALSE;
    case WM_MOVE:
        // Real windows of the tree follow the host (lParam: the new client origin on the screen).
        TellRealWnds(&m_root, WM_MOVE, lParam);
        return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        OnMouse(uMsg, wParam, lParam);
        return TRUE;
    case WM_MOUSEWHEEL:
    {
        // The wheel goes to the focused window, else to the one under the pointer.
        POINT pt = PointOf(lParam);
        ScreenToClient(m_hWnd, &pt);
        SWindow* target = m_focus.Get() ? m_focus.Get() : HitTest(pt);
        // A control that does not scroll leaves the wheel to the panel around it.
        for (BOOL handled = FALSE; target && !handled; target = target->GetParent())
            lResult = target->SendSwndMessage(uMsg, wParam, lParam, &handled);
        return TRUE;
    }
    case WM_MOUSELEAVE:
        SetHover(nullptr);
        return TRUE;
    case WM_GETMINMAXINFO:
        if (!m_minSize.empty())
        {
            // "minsize" is in layout units, so it follows the scale.
            SLayoutNode n;
            n.size = m_minSize;
            const CSize min = SLayout::Measure(n, CSize(), m_root.GetScale());
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
            mmi->ptMinTrackSize = POINT{min.cx, min.cy};
        }
        return FALSE; // the window's own map may still amend it
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return OnKey(uMsg, wParam, lParam, lResult) ? TRUE : FALSE;
    case WM_TIMER:
        return m_timers.OnTimer(wParam) ? TRUE : FALSE;
    case WM_CREATE:
        if (SApplication* app = SApplication::getSingletonPtr())
            if (IToolTipFactory* factory = app->GetToolTipFactory())
                if ((m_tooltip = factory->CreateToolTip(m_hWnd)) != nullptr)
                    if (SMessageLoop* loop = GetMsgLoop())
                        loop->AddMessageFilter(m_tooltip);
        return FALSE;
    case WM_KILLFOCUS:
        // The native focus left: the focused control keeps its place for when it comes back.
        return FALSE;
    case WM_CAPTURECHANGED:
        m_capture.Set(nullptr);
        return TRUE;
    case WM_DESTROY:
        m_fade.Stop();
        if (m_tooltip)
        {
            if (SMessageLoop* loop = GetMsgLoop())
                loop->RemoveMessageFilter(m_tooltip);
            SApplication* app = SApplication::getSingletonPtr();
            if (IToolTipFactory* factory = app ? app->GetToolTipFactory() : nullptr)
                factory->DestroyToolTip(m_tooltip);
            m_tooltip = nullptr;
        }

        TellRealWnds(&m_root, WM_DESTROY, 0);
        OnPlacementChanged();
        m_focus.Set(nullptr);
        m_hover.Set(nullptr);
        m_capture.Set(nullptr);
        return FALSE;
    default:
        return FALSE;
    }
}
} // namespace SOUI
