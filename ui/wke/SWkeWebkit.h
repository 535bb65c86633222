#pragma once
// "wkeWebkit": a web page inside a kit window. One engine view per control; the control feeds it
// its size, mouse, keys and focus, paints its pixels, times page loads and reports them as the
// event EVT_WKE_NOTIFY and as UM_WKE_LOAD_STATE posted to its host window.
#include "platform/soui/core/SHostTimers.h"
#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/render/IBitmap.h"
#include "platform/wke/wke.h"
#include "ui/UiMessageIds.h"
#include "ui/startup/ObjectClass.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SOUI
{
class SHostWnd;

constexpr int EVT_WKE_NOTIFY = 32071414;

// The notify codes of EventWkeNotify.
enum WkeNotifyCode
{
    WKE_NOTIFY_NEW_WINDOW = 0,
    WKE_NOTIFY_LOADED = 1,
    WKE_NOTIFY_FAILED = 2,
    WKE_NOTIFY_REQUEST_BEGIN = 3,
    WKE_NOTIFY_REQUEST_END = 4,
    WKE_NOTIFY_PAINTED = 5,
    WKE_NOTIFY_URL_CHANGED = 6,
    WKE_NOTIFY_TIMED_OUT = 7,
};

// "on_wkenotify".
struct EventWkeNotify : EventArgs
{
    explicit EventWkeNotify(SObject* sender_, int code_ = 0) : EventArgs(sender_, EVT_WKE_NOTIFY), code(code_) {}
    static constexpr int EventID = EVT_WKE_NOTIFY;
    static const wchar_t* GetName() { return L"on_wkenotify"; }
    int code;
};

class SWkeWebkit : public SWindow, public ITimelineHandler
{
    VNSM_OBJECT_CLASS(SWindow, L"wkeWebkit", kObjectKindWindow, L"window")

public:
    // Posted to the host: wParam the state, lParam the control.
    static constexpr UINT kLoadStateMsg = UM_WKE_LOAD_STATE;
    static constexpr int kLoaded = 0;
    static constexpr int kFailed = -9999;
    static constexpr int kTimedOut = -9998;
    // A timed load is abandoned when ticks × 10 exceeds this (the 3,100th tick, 31 s).
    static constexpr std::uint64_t kTimeoutMs = 30999;

    SWkeWebkit();
    ~SWkeWebkit() override;

    // The engine view, null when there is none.
    wkeWebView GetWebView() const { return m_view; }
    // The page's content size over the scale factor; also the control's desired size.
    CSize GetContentSize() const;
    CSize GetDesiredSize() const override;
    // Switches the load timeout for later loads.
    void SetLoadTimeoutEnabled(bool enabled) { m_timeoutEnabled = enabled; }
    bool IsLoadTimeoutEnabled() const { return m_timeoutEnabled; }
    // The engine view's host window: the control's host, or none.
    void SetHostHandle();
    void ClearHostHandle();
    // The drag zone at the top of the page, in the kit's default unit.
    void SetCaptionHeight(int height);
    SStringW GetUrl() const { return m_url; }
    // Developer tools: only when "C:\devtools\front_end\inspector.html" exists (never here).
    void ShowDevTools();
    // Where every view keeps its cookies and local storage.
    static std::wstring CookiePath();

    // A script function the page of this view may call while it shows the address last loaded
    // (same origin); other views and other origins cannot reach it. Kept until the view goes;
    // binding a name again replaces it. Before the view exists the binding waits for it.
    void BindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned int argCount);

    // Starts a script in the page; false without an engine or an engine view.
    bool RunJS(const std::wstring& script);

    // Engine scale: screen DPI percent over the window's scale percent.
    float ScaleFactor() const;
    // State of the load timer (for tests and the owner).
    bool IsTimerActive() const { return m_timerActive; }
    bool IsTimedOut() const { return m_timedOut; }
    std::uint64_t TickCount() const { return m_tickCount; }
    bool IsUrlChangeLoad() const { return m_changeLoad; }
    int GetCorner() const { return m_corner; }
    // The caption height in window pixels at the current scale.
    int CaptionHeightPx() const;

    // The timeline tick (10 ms each).
    void OnNextFrame() override;

    // Maps a Windows mouse-key state (MK_*) to the engine's flags.
    static unsigned int MouseFlags(WPARAM keys);
    // Maps key message bits (lParam) to the engine's key flags.
    static unsigned int KeyFlags(LPARAM lParam);
    // The cursor name (the kit's names) for an engine cursor type.
    static const wchar_t* CursorNameOf(int cursorType);

    BOOL InitFromXml(SXmlNode node) override;
    BOOL OnRelayout(const CRect& rcWnd) override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

private:
    bool CreateView();
    void DestroyView();
    void LoadStoredUrl();
    void StopTimer();
    // Posts UM_WKE_LOAD_STATE to the host (when there is one), then fires the code.
    void Report(int state, int code);
    void Fire(int code);
    void JoinTimeline();
    void LeaveTimeline();
    void ResizeView();
    BOOL OnMouse(UINT msg, WPARAM wParam, LPARAM lParam);
    // At the start of a composition: the input method's windows at the page's caret.
    void PlaceImeWindows();

    static void OnLoadUrlFail(wkeWebView v, void* param, const utf8* url, wkeNetJob job);
    static void OnLoadingFinish(wkeWebView v, void* param, const wkeString url, wkeLoadingResult result,
                                const wkeString reason);
    static wkeWebView OnCreateView(wkeWebView v, void* param, wkeNavigationType type, const wkeString url,
                                   const wkeWindowFeatures* features);
    static void OnPaintUpdated(wkeWebView v, void* param, const wkeViewDC* dc, int x, int y, int cx, int cy);
    static bool OnLoadUrlBegin(wkeWebView v, void* param, const utf8* url, wkeNetJob job);
    static void OnLoadUrlEnd(wkeWebView v, void* param, const utf8* url, wkeNetJob job, void* buf, int len);
    static void OnUrlChanged(wkeWebView v, void* param, const wkeString url);

    struct Binding
    {
        std::string name;
        wkeJsNativeFunction fn;
        void* param;
        unsigned int argCount;
    };

    wkeWebView m_view = nullptr;
    SStringW m_url;
    bool m_changeLoad = false;
    int m_corner = 0;
    bool m_dragging = false;
    SLayoutSize m_captionHeight;
    bool m_timeoutEnabled = true;
    std::uint64_t m_tickCount = 0;
    bool m_timerActive = false;
    bool m_timedOut = false;
    // A failure or success of the running load was reported; an unsuccessful finish after it
    // says nothing new.
    bool m_loadReported = false;
    SHostWnd* m_timelineHost = nullptr;
    std::vector<Binding> m_pendingBindings;
    CAutoRefPtr<IBitmap> m_picture; // the engine's pixels as the kit draws them, reused
    bool m_pixelsStale = true;
};
} // namespace SOUI
