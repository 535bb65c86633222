/*
 * Hosts an engine view inside a kit control and carries traffic both ways: size, mouse, keys and
 * focus go in; pixels, load results and navigation come back through static callbacks whose param
 * is the control. The first load of a non-empty address makes the view. The engine's function
 * table may be null or lack entries, so an entry is tested before it is called. Positions and
 * sizes are window pixels on the kit side and those times ScaleFactor() on the engine side. A
 * timed load ends in a callback or in OnNextFrame, and m_timedOut and m_loadReported hold back
 * repeated reports.
 */
#include "ui/wke/SWkeWebkit.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SImeText.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/WinCrt.h"
#include "ui/wke/CWkeEngine.h"
#include "ui/wke/WkeViewRegistry.h"
#include "utility/FilePath.h"
#include "utility/SysSpecialFolder.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace SOUI
{
namespace
{
// Never starts the engine, unlike CWkeEngine::Start, which CreateView calls; null until then.
const WkeApi* Api()
{
    return CWkeEngine::Api();
}

bool StartsWithNoCase(const SStringW& text, const wchar_t* prefix)
{
    const size_t n = std::wcslen(prefix);
    return text.size() >= n && StrEqualNoCase(text.substr(0, n), prefix);
}

// A kit colour (red in the low byte) in the engine's order (red in the third byte), alpha kept.
unsigned int EngineColor(COLORREF c)
{
    // 0xFF112233 becomes 0xFF332211: the outer colour bytes change places, green and alpha stay.
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
} // namespace

SWkeWebkit::SWkeWebkit() : m_captionHeight(40.0f, GetDefaultUnit()) {}

SWkeWebkit::~SWkeWebkit()
{
    // The engine's callbacks and the timeline host both hold this object as a bare pointer, so
    // both ties are cut before it goes.
    DestroyView();
    LeaveTimeline();
}

std::wstring SWkeWebkit::CookiePath()
{
    std::wstring path = CSysSpecialFolder::GetCommonAppData();
    EnsureTrailingBackslash(path);
    return path + L"VNScreenMirroring\\cookie.dat";
}

BOOL SWkeWebkit::InitFromXml(SXmlNode node)
{
    // An address met while the attributes are loading is only stored by OnAttribute; its one load
    // follows below, when the other attributes are in.
    if (!SWindow::InitFromXml(node))
        return FALSE;
    // The engine view (and with the first one the engine) is made when there is a page to load:
    // a control that never shows a page costs nothing. Without an engine the control stays, with
    // no view: its loads fail at once.
    LoadStoredUrl();
    SetAttribute(L"focusable", L"1", FALSE);
    return TRUE;
}

// False also when a view exists already. LoadStoredUrl ignores the answer and looks at m_view
// again instead.
bool SWkeWebkit::CreateView()
{
    const WkeApi* api = CWkeEngine::Start();
    if (m_view || !api || !api->wkeCreateWebView)
        return false;
    m_view = api->wkeCreateWebView();
    if (!m_view)
        return false;
    if (api->wkeSetTransparent)
        api->wkeSetTransparent(m_view, true);
    RegisterWkeView(m_view, this);
    if (api->wkeSetNavigationToNewWindowEnable)
        api->wkeSetNavigationToNewWindowEnable(m_view, false);
    if (api->wkeOnLoadUrlFail)
        api->wkeOnLoadUrlFail(m_view, OnLoadUrlFail, this);
    if (api->wkeOnLoadingFinish)
        api->wkeOnLoadingFinish(m_view, OnLoadingFinish, this);
    if (api->wkeOnCreateView)
        api->wkeOnCreateView(m_view, OnCreateView, this);
    if (api->wkeOnPaintUpdated)
        api->wkeOnPaintUpdated(m_view, OnPaintUpdated, this);
    if (api->wkeOnLoadUrlBegin)
        api->wkeOnLoadUrlBegin(m_view, OnLoadUrlBegin, this);
    if (api->wkeOnLoadUrlEnd)
        api->wkeOnLoadUrlEnd(m_view, OnLoadUrlEnd, this);
    if (api->wkeOnURLChanged)
        api->wkeOnURLChanged(m_view, OnUrlChanged, this);
    const std::wstring cookies = CookiePath();
    if (api->wkeSetCookieJarFullPath)
        api->wkeSetCookieJarFullPath(m_view, cookies.c_str());
    if (api->wkeSetLocalStorageFullPath)
        api->wkeSetLocalStorageFullPath(m_view, cookies.c_str());
    // A background colour of 0 counts as none, and no view settings are sent.
    if (api->wkeSetViewSettings && GetBkgndColor() != 0)
    {
        const wkeViewSettings settings{0, EngineColor(GetBkgndColor())};
        api->wkeSetViewSettings(m_view, &settings);
    }
    // Runs after m_view is set, so BindFunction hands each entry to the engine instead of
    // appending to the list being walked.
    for (const Binding& b : m_pendingBindings)
        BindFunction(b.name.c_str(), b.fn, b.param, b.argCount);
    m_pendingBindings.clear();
    // The control may have its place already.
    if (!GetClientRect().IsRectEmpty())
        ResizeView();
    return true;
}

void SWkeWebkit::DestroyView()
{
    if (!m_view)
        return;
    // These steps need the view's handle, so m_view is cleared last. With the engine already
    // stopped the table is null, and only the registry entry and the pointer are dropped.
    UnregisterWkeView(m_view);
    const WkeApi* api = Api();
    if (api && api->wkeSetHandle)
        api->wkeSetHandle(m_view, nullptr);
    if (api && api->wkeDestroyWebView)
        api->wkeDestroyWebView(m_view);
    m_view = nullptr;
}

bool SWkeWebkit::RunJS(const std::wstring& script)
{
    const WkeApi* api = CWkeEngine::Api();
    if (!m_view || !api || !api->wkeRunJSW)
        return false;
    api->wkeRunJSW(m_view, script.c_str());
    return true;
}

void SWkeWebkit::BindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned int argCount)
{
    // A pending binding keeps its name in a std::string, which must not be built from null.
    if (!name || !fn)
        return;
    const WkeApi* api = Api();
    // The name is copied while it waits, but param stays a bare pointer: what it points to must
    // live as long as the binding.
    if (!m_view)
        m_pendingBindings.push_back(Binding{name, fn, param, argCount});
    else if (api && api->wkeJsBindViewFunction)
        api->wkeJsBindViewFunction(m_view, name, fn, param, argCount);
}

HRESULT SWkeWebkit::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"url")
    {
        // With url_changeLoad on, giving the current address again does nothing; with it off the
        // same address is loaded afresh.
        if (m_changeLoad && value == m_url)
            return S_OK;
        m_url = value;
        if (!bLoading)
            LoadStoredUrl();
        return S_OK;
    }
    if (name == L"url_changeLoad")
    {
        // Text that does not begin with a number reads as 0 and turns it off.
        m_changeLoad = _wtoi(value.c_str()) != 0;
        return S_OK;
    }
    if (name == L"corner")
    {
        m_corner = _wtoi(value.c_str());
        Invalidate();
        return S_OK;
    }
    if (name == L"caption_height")
    {
        SLayoutSize size;
        // Parsed into a local first, so a bad value leaves the old height in place.
        if (!SLayoutSize::Parse(value, size))
            return E_INVALIDARG;
        m_captionHeight = size;
        return S_OK;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

void SWkeWebkit::LoadStoredUrl()
{
    // An empty address loads nothing: it needs no view.
    if (!m_view && !m_url.empty())
        CreateView();
    // Fetched after CreateView, because that call may have just started the engine; taken earlier,
    // the table would still be null.
    const WkeApi* api = Api();
    if (!m_view || !api || !api->wkeLoadURLW)
    {
        // No engine: the page can never come, so say so rather than leave the owner waiting.
        if (!m_url.empty())
            Report(kFailed, WKE_NOTIFY_FAILED);
        return;
    }
    m_loadReported = false;
    // The engine's reports of an earlier load carry that load's mark and are dropped: nothing is
    // left to swallow, whichever address comes next.
    m_timedOut = false;
    // Local files and the empty address are not timed. If the control has no host window yet,
    // m_timerActive stays set and OnRelayout joins the timeline later.
    if (m_timeoutEnabled && !m_url.empty() && !StartsWithNoCase(m_url, L"file:///"))
    {
        m_tickCount = 0;
        m_timerActive = true;
        JoinTimeline();
    }
    // Comes last, so that even a callback made from inside this call finds the timer armed and can
    // stop it.
    api->wkeLoadURLW(m_view, m_url.c_str());
}

void SWkeWebkit::StopTimer()
{
    m_tickCount = 0;
    m_timerActive = false;
    LeaveTimeline();
}

void SWkeWebkit::JoinTimeline()
{
    if (m_timelineHost)
        return;
    // Without a host m_timelineHost stays null, which lets a later call try again.
    if (SHostWnd* host = SHostWnd::FromWindow(this))
    {
        host->RegisterTimelineHandler(this);
        m_timelineHost = host;
    }
}

void SWkeWebkit::LeaveTimeline()
{
    if (!m_timelineHost)
        return;
    // The host may be gone already (this control outlives its native window).
    for (SHostWnd* host : SHostWnd::Hosts())
        if (host == m_timelineHost)
            host->UnregisterTimelineHandler(this);
    // Cleared even when the host was not found, so the next JoinTimeline can register anew.
    m_timelineHost = nullptr;
}

void SWkeWebkit::OnNextFrame()
{
    const WkeApi* api = Api();
    if (!m_view || !m_timeoutEnabled || !m_timerActive || m_url.empty())
        return;
    // Ticks are counted, not measured time: 3,099 ticks make 30,990, still within kTimeoutMs, and
    // the next makes 31,000 and ends the load.
    ++m_tickCount;
    if (m_tickCount * 10 <= kTimeoutMs)
        return;
    // Both flags go up before wkeStopLoading, so callbacks run from inside it find them. The first
    // callback clears m_timedOut and returns; an unsuccessful finish after it is held back by
    // m_loadReported.
    m_timedOut = true;
    // The engine ends the stopped load with a failure and an unsuccessful finish: one is
    // swallowed, the other adds nothing to the timeout.
    m_loadReported = true;
    if (api && api->wkeStopLoading)
        api->wkeStopLoading(m_view);
    m_tickCount = 0;
    m_timerActive = false;
    LeaveTimeline();
    // Reported after the timer is put away, so a handler that starts another load from here does
    // not have its new timer undone.
    Report(kTimedOut, WKE_NOTIFY_TIMED_OUT);
}

// Failure states are negative, so they are widened through LONG_PTR to keep their sign: -9999 is
// still -9999 when the receiver casts wParam back to int.
void SWkeWebkit::Report(int state, int code)
{
    // The message is only queued here, so the event below is fired without waiting for the host to
    // handle it. lParam is the bare control pointer and holds no reference.
    if (HWND host = GetHostHwnd())
        PostMessageW(host, kLoadStateMsg, static_cast<WPARAM>(static_cast<LONG_PTR>(state)),
                     reinterpret_cast<LPARAM>(this));
    Fire(code);
}

void SWkeWebkit::Fire(int code)
{
    // The event lives on the stack for this one call; a handler must not keep its address.
    EventWkeNotify e(this, code);
    FireEvent(e);
}

void SWkeWebkit::OnLoadUrlFail(wkeWebView, void* param, const utf8*, wkeNetJob)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    // This failure belongs to the load that the timeout stopped and reported. It uses up the flag,
    // so the next failure counts again.
    if (self->m_timedOut)
    {
        self->m_timedOut = false;
        return;
    }
    self->StopTimer();
    // Keeps the unsuccessful finish of the same load from being reported as a second failure.
    self->m_loadReported = true;
    self->Report(kFailed, WKE_NOTIFY_FAILED);
}

void SWkeWebkit::OnLoadingFinish(wkeWebView v, void* param, const wkeString, wkeLoadingResult, const wkeString)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self->m_timedOut)
    {
        self->m_timedOut = false;
        return;
    }
    self->StopTimer();
    const WkeApi* api = Api();
    // The result argument is not used: the view itself is asked, and an engine without this entry
    // counts as a failure.
    const bool ok = api && api->wkeIsLoadingSucceeded && api->wkeIsLoadingSucceeded(v);
    // A load that ends without success is a failure too, reported once.
    if (ok)
    {
        self->m_loadReported = true;
        self->Report(kLoaded, WKE_NOTIFY_LOADED);
    }
    else if (!self->m_loadReported)
    {
        self->m_loadReported = true;
        self->Report(kFailed, WKE_NOTIFY_FAILED);
    }
}

wkeWebView SWkeWebkit::OnCreateView(wkeWebView v, void* param, wkeNavigationType, const wkeString,
                                    const wkeWindowFeatures*)
{
    // Handing back the asking view answers a new-window request without making a second view. The
    // event tells the owner of the request but carries no address.
    static_cast<SWkeWebkit*>(param)->Fire(WKE_NOTIFY_NEW_WINDOW);
    return v;
}

void SWkeWebkit::OnPaintUpdated(wkeWebView, void* param, const wkeViewDC*, int, int, int, int)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    // Nothing is copied here: OnPaint fetches the pixels, so several updates before one paint cost
    // a single copy.
    self->m_pixelsStale = true;
    self->Invalidate();
    self->Fire(WKE_NOTIFY_PAINTED);
}

bool SWkeWebkit::OnLoadUrlBegin(wkeWebView, void* param, const utf8*, wkeNetJob)
{
    static_cast<SWkeWebkit*>(param)->Fire(WKE_NOTIFY_REQUEST_BEGIN);
    // False leaves the request to the engine; the event is only a notice.
    return false;
}

void SWkeWebkit::OnLoadUrlEnd(wkeWebView, void* param, const utf8*, wkeNetJob, void*, int)
{
    static_cast<SWkeWebkit*>(param)->Fire(WKE_NOTIFY_REQUEST_END);
}

void SWkeWebkit::OnUrlChanged(wkeWebView, void* param, const wkeString url)
{
    const WkeApi* api = Api();
    if (api && api->wkeToStringW)
        (void)api->wkeToStringW(url);
    // m_url is not changed, so GetUrl() still gives the address that was set, not the one the page
    // has moved to.
    static_cast<SWkeWebkit*>(param)->Fire(WKE_NOTIFY_URL_CHANGED);
}

float SWkeWebkit::ScaleFactor() const
{
    // Engine pixels per window pixel: 150 percent on the screen over a window scale of 100 gives
    // 1.5, and equal percentages give 1. The screen's part is set when the engine starts and is
    // 100 before that.
    return static_cast<float>(CWkeEngine::ScreenDpiPercent()) / static_cast<float>(GetScale());
}

CSize SWkeWebkit::GetContentSize() const
{
    const WkeApi* api = Api();
    if (!m_view || !api || !api->wkeContentsWidth || !api->wkeContentsHeight)
        return CSize();
    // Divides where ResizeView multiplies: content 1500 wide at factor 1.5 is 1000 window pixels,
    // with fractions cut off.
    const float f = ScaleFactor();
    return CSize(static_cast<int>(static_cast<float>(api->wkeContentsWidth(m_view)) / f),
                 static_cast<int>(static_cast<float>(api->wkeContentsHeight(m_view)) / f));
}

CSize SWkeWebkit::GetDesiredSize() const
{
    return GetContentSize();
}

void SWkeWebkit::SetHostHandle()
{
    const WkeApi* api = Api();
    // Without a view the call is not remembered, and CreateView does not repeat it, so the owner
    // calls this once a view exists.
    if (m_view && api && api->wkeSetHandle)
        api->wkeSetHandle(m_view, GetHostHwnd());
}

void SWkeWebkit::ClearHostHandle()
{
    const WkeApi* api = Api();
    if (m_view && api && api->wkeSetHandle)
        api->wkeSetHandle(m_view, nullptr);
}

void SWkeWebkit::SetCaptionHeight(int height)
{
    m_captionHeight = SLayoutSize(static_cast<float>(height), GetDefaultUnit());
}

int SWkeWebkit::CaptionHeightPx() const
{
    return m_captionHeight.toPixelSize(GetScale());
}

void SWkeWebkit::ShowDevTools()
{
    // The developer tools' page is looked for where the maker keeps it; Linux has no such path.
    const char* path = "C:\\devtools\\front_end\\inspector.html";
    struct stat st;
    const WkeApi* api = Api();
    if (m_view && api && api->wkeSetDebugConfig && ::stat(path, &st) == 0)
        api->wkeSetDebugConfig(m_view, "showDevTools", path);
}

BOOL SWkeWebkit::OnRelayout(const CRect& rcWnd)
{
    // The base class places the control first, because ResizeView reads the new client rectangle.
    const BOOL changed = SWindow::OnRelayout(rcWnd);
    ResizeView();
    // Catches a load that was started before the control had a host to give it ticks.
    if (m_timerActive)
        JoinTimeline();
    return changed;
}

void SWkeWebkit::OnScaleChanged(int scale)
{
    SWindow::OnScaleChanged(scale);
    // The factor depends on the window's scale, so the engine size changes even if the client
    // rectangle does not.
    ResizeView();
}

void SWkeWebkit::ResizeView()
{
    const WkeApi* api = Api();
    if (!m_view || !api || !api->wkeResize)
        return;
    const CRect rc = GetClientRect();
    const float f = ScaleFactor();
    // A client area of 800 by 600 at factor 1.25 makes a view of 1000 by 750.
    api->wkeResize(m_view, static_cast<int>(static_cast<float>(rc.Width()) * f),
                   static_cast<int>(static_cast<float>(rc.Height()) * f));
    // The kept picture still has the old size; the next paint must fetch the pixels again.
    m_pixelsStale = true;
}

unsigned int SWkeWebkit::MouseFlags(WPARAM keys)
{
    unsigned int flags = 0;
    if (keys & MK_CONTROL)
        flags |= WKE_CONTROL;
    if (keys & MK_SHIFT)
        flags |= WKE_SHIFT;
    if (keys & MK_LBUTTON)
        flags |= WKE_LBUTTON;
    if (keys & MK_MBUTTON)
        flags |= WKE_MBUTTON;
    if (keys & MK_RBUTTON)
        flags |= WKE_RBUTTON;
    return flags;
}

unsigned int SWkeWebkit::KeyFlags(LPARAM lParam)
{
    unsigned int flags = 0;
    // Windows sets bit 30 when the key was already down and bit 24 for an extended key, so
    // 0x41000000 gives both flags.
    if ((lParam >> 30) & 1)
        flags |= WKE_REPEAT;
    if ((lParam >> 24) & 1)
        flags |= WKE_EXTENDED;
    return flags;
}

const wchar_t* SWkeWebkit::CursorNameOf(int type)
{
    // Several engine types share one kit name: 6, 13, 15 and 19 all give "sizewe". A type not
    // listed, 0 included, falls back to the arrow. The names are literals, so the pointer stays
    // valid.
    switch (type)
    {
    case 1: return L"cross";
    case 2: return L"hand";
    case 3: return L"ibeam";
    case 4: return L"wait";
    case 5: return L"help";
    case 6: case 13: case 15: case 19: return L"sizewe";
    case 7: case 10: case 14: case 18: return L"sizens";
    case 8: case 12: case 16: return L"sizenesw";
    case 9: case 11: case 17: return L"sizenwse";
    case 29: return L"sizeall";
    default: return L"arrow";
    }
}

BOOL SWkeWebkit::OnMouse(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const WkeApi* api = Api();
    // Mouse messages count as handled even without a view, while the wheel and the keys are then
    // refused.
    if (!m_view || !api || !api->wkeFireMouseEvent)
        return TRUE;
    const CRect rc = GetClientRect();
    const POINT pt = PointOf(lParam);
    const float f = ScaleFactor();
    // With the point at 110, the client area starting at 10 and factor 1.5, the page gets (110 -
    // 10) * 1.5 = 150.
    const int x = static_cast<int>(static_cast<float>(pt.x - rc.left) * f);
    const int y = static_cast<int>(static_cast<float>(pt.y - rc.top) * f);
    const unsigned int flags = MouseFlags(wParam);
    const bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
    const bool release = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
    // y is already in engine pixels, so the caption height is brought there too: 40 window pixels
    // at factor 1.5 reach down to y = 60, that row included.
    if (msg == WM_LBUTTONDOWN && static_cast<float>(y) <= static_cast<float>(CaptionHeightPx()) * f)
    {
        // The caption zone moves the host window until the button is released.
        m_dragging = true;
        api->wkeFireMouseEvent(m_view, msg, x, y, flags);
        if (SHostWnd* host = SHostWnd::FromWindow(this))
            host->BeginMove();
        SetFocus();
        m_dragging = false;
        return TRUE;
    }
    if (press)
    {
        SetFocus();
        // Keeps moves and the release coming here when the pointer leaves the control with the
        // button down.
        SetCapture();
    }
    else if (release)
    {
        // A release met while BeginMove is still running belongs to the window move; the caption
        // press took no capture, so there is none to give back.
        if (m_dragging)
            return TRUE;
        ReleaseCapture();
    }
    api->wkeFireMouseEvent(m_view, msg, x, y, flags);
    if (msg == WM_MOUSEMOVE && api->wkeGetCursorInfoType)
    {
        const wchar_t* cursor = CursorNameOf(api->wkeGetCursorInfoType(m_view));
        // The name is compared first, so moves over the same kind of content do not set the
        // attribute again.
        if (GetCursorName() != cursor)
            SetAttribute(L"cursor", cursor, TRUE);
    }
    return TRUE;
}

BOOL SWkeWebkit::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Cases that do not go through the base class answer with this 0.
    result = 0;
    const WkeApi* api = Api();
    switch (msg)
    {
    case WM_SETFOCUS:
        SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        if (m_view && api && api->wkeSetFocus)
            api->wkeSetFocus(m_view);
        return TRUE;
    case WM_KILLFOCUS:
        // The reverse of WM_SETFOCUS: the page gives up the focus before the control does.
        if (m_view && api && api->wkeKillFocus)
            api->wkeKillFocus(m_view);
        SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        return TRUE;
    case WM_MOUSELEAVE:
        SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        if (m_view && api && api->wkeMouseEvent)
            api->wkeMouseEvent(m_view, WM_MOUSELEAVE, 0, 0, 0);
        return TRUE;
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
        return OnMouse(msg, wParam, lParam);
    case WM_MOUSEWHEEL:
    {
        if (!m_view || !api || !api->wkeFireMouseWheelEvent)
            return FALSE;
        POINT pt = PointOf(lParam);
        // Windows gives the wheel's position in screen coordinates, unlike the other mouse
        // messages, so it is moved into the host's client area first.
        if (HWND host = GetHostHwnd())
            ScreenToClient(host, &pt);
        const CRect rc = GetWindowRect();
        const float f = ScaleFactor();
        // The step is the signed high word: 0xFF88 is -120, one notch towards the user. Without
        // the cast to short it would read as 65416.
        const int delta = static_cast<short>((wParam >> 16) & 0xFFFF);
        const bool handled = api->wkeFireMouseWheelEvent(m_view, static_cast<int>(static_cast<float>(pt.x - rc.left) * f),
                                                         static_cast<int>(static_cast<float>(pt.y - rc.top) * f), delta,
                                                         MouseFlags(wParam & 0xFFFF));
        return handled ? TRUE : FALSE;
    }
    case WM_IME_STARTCOMPOSITION:
        PlaceImeWindows();
        return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    {
        if (!m_view || !api)
            return FALSE;
        const unsigned int code = static_cast<unsigned int>(wParam);
        const unsigned int flags = KeyFlags(lParam);
        // Stays false when the engine lacks the entry for this message, so the caller learns that
        // the key was not taken.
        bool handled = false;
        if (msg == WM_KEYDOWN && api->wkeFireKeyDownEvent)
            handled = api->wkeFireKeyDownEvent(m_view, code, flags, false);
        else if (msg == WM_KEYUP && api->wkeFireKeyUpEvent)
            handled = api->wkeFireKeyUpEvent(m_view, code, flags, false);
        else if (msg == WM_CHAR && api->wkeFireKeyPressEvent)
            handled = api->wkeFireKeyPressEvent(m_view, code, flags, false);
        return handled ? TRUE : FALSE;
    }
    default:
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
}

void SWkeWebkit::PlaceImeWindows()
{
    const WkeApi* api = Api();
    HWND host = GetHostHwnd();
    if (!m_view || !api || !api->wkeGetCaret || !host)
        return;
    // The input method's candidates go below the page's caret, clear of it; the composition
    // shows at the same place. The caret is in engine pixels: window pixels times the factor.
    const wkeRect caret = api->wkeGetCaret(m_view);
    const CRect rc = GetClientRect();
    const float f = ScaleFactor();
    auto px = [f](int v) { return static_cast<int>(static_cast<float>(v) / f); };
    // Both edges are converted, not position and width: at factor 1.5 a caret at 30 that is 3 wide
    // runs from 20 to 22 in window pixels.
    const RECT area{rc.left + px(caret.x), rc.top + px(caret.y), rc.left + px(caret.x + caret.w),
                    rc.top + px(caret.y + caret.h)};
    SetImeCaretArea(host, area);
}

void SWkeWebkit::OnPaint(IRenderTarget* rt)
{
    const WkeApi* api = Api();
    // Leaves before a clip is pushed, so the PopClip at the end matches the one push made below.
    if (!m_view || !api || !api->wkeGetViewDC)
        return;
    const CRect rc = GetClientRect();
    if (m_corner > 0)
        rt->PushClipRoundRect(rc, POINT{m_corner, m_corner});
    else
        rt->PushClipRect(rc);
    CRect painted;
    // Only the part of the control inside the current clip is drawn; the copy below still takes
    // the whole page.
    painted.IntersectRect(rt->GetClipBox(), rc);
    const float f = ScaleFactor();
    // An ordinary repaint draws the kept picture; the engine is asked only after it has painted,
    // after a resize, or when there is no picture yet.
    if (m_pixelsStale || !m_picture)
    {
        const wkeViewDC* dc = api->wkeGetViewDC(m_view);
        if (dc && dc->bits && dc->width > 0 && dc->height > 0)
        {
            if (!m_picture)
                SUiContext::Get().RenderFactory()->CreateBitmap(&m_picture);
            // The picture's storage is set up again only when the page size differs from the last
            // copy.
            if (m_picture && (static_cast<int>(m_picture->Width()) != dc->width ||
                              static_cast<int>(m_picture->Height()) != dc->height))
                m_picture->Init(dc->width, dc->height);
            if (auto* dst = m_picture ? static_cast<unsigned char*>(m_picture->LockPixelBits()) : nullptr)
            {
                const auto* src = reinterpret_cast<const unsigned char*>(dc->bits);
                // Rows are copied one by one because the engine's may be padded: 100 pixels take
                // 400 bytes, and with a stride of 416 row 2 is read at byte 832 and written at
                // 800. The picture's own rows are taken as packed.
                const size_t row = static_cast<size_t>(dc->width) * 4;
                for (int yy = 0; yy < dc->height; ++yy)
                    std::memcpy(dst + row * static_cast<size_t>(yy), src + static_cast<size_t>(dc->stride) * yy, row);
                m_picture->UnlockPixelBits(dst);
            }
            // Reached only when the engine had pixels to give; otherwise the flag stays set and
            // the next paint asks again.
            m_pixelsStale = false;
        }
    }
    if (m_picture && !painted.IsRectEmpty())
    {
        // The offset of the painted part within the control, which is also its offset in the page
        // at factor 1.
        const int sx = painted.left - rc.left, sy = painted.top - rc.top;
        // Compared in whole percent, so a factor from 1.00 up to just under 1.01 is drawn without
        // stretching.
        if (static_cast<int>(f * 100) == 100)
            rt->DrawBitmap(painted, m_picture, sx, sy);
        else
        {
            // The source is the painted part in engine pixels: 100 wide from offset 10 at factor
            // 1.5 reads from 15 to 165.
            const CRect src(static_cast<int>(static_cast<float>(sx) * f), static_cast<int>(static_cast<float>(sy) * f),
                            static_cast<int>(static_cast<float>(sx + painted.Width()) * f),
                            static_cast<int>(static_cast<float>(sy + painted.Height()) * f));
            // Below factor 1 a thin strip can shrink to nothing: one pixel at offset 0 and factor
            // 0.5 reads from 0 to 0, and is left out.
            if (src.Width() > 0 && src.Height() > 0)
                rt->DrawBitmapEx(painted, m_picture, src, EM_STRETCH | (kHigh_FilterLevel << 16));
        }
    }
    rt->PopClip();
}
} // namespace SOUI
