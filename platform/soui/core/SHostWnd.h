#pragma once
// A top-level window of the host class that holds a window tree and hands the native input to
// it: the mouse to the window under the pointer (or the one with the capture), keys to the focused
// window, with hover and leave, focus changes and the left-button event fired as kit events.
// Points reach the controls in host client coordinates.
#include "platform/soui/core/IToolTip.h"
#include "platform/soui/core/SHostTimers.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/core/SWindowRef.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace SOUI
{
class SHostWnd
{
public:
    explicit SHostWnd(const SStringW& layoutName = SStringW());
    virtual ~SHostWnd();
    SHostWnd(const SHostWnd&) = delete;
    SHostWnd& operator=(const SHostWnd&) = delete;

    // Creates the native window on the calling thread, loads the layout (by resource name, or the
    // node given to InitFromXml before) and lays it out. Null when the window cannot be made.
    HWND CreateEx(HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy);
    BOOL DestroyWindow();
    // The layout's root element: host attributes ("width", "height", "title", "trCtx", "translucent",
    // "toolwindow", "alpha", "appWnd") and the
    // <root> element whose children make the tree.
    virtual BOOL InitFromXml(SXmlNode node);

    SWindow* GetRoot() { return &m_root; }
    template <typename T = SWindow>
    T* FindChildByName(const SStringW& name)
    {
        return dynamic_cast<T*>(m_root.FindChildByName(name));
    }

    SWindow* GetFocus() const { return m_focus.Get(); }
    void SetFocus(SWindow* w);
    SWindow* GetHover() const { return m_hover.Get(); }
    void SetCapture(SWindow* w);
    void ReleaseCapture();
    SWindow* GetCapture() const { return m_capture.Get(); }
    // The deepest visible, enabled window at a client point that takes the mouse.
    SWindow* HitTest(POINT pt);
    // The mouse pointer's shape at a client point: sizing arrows at a resizable window's edges,
    // else the cursor the window there (or its nearest parent) asks for, else "arrow".
    SStringW CursorAt(POINT client);

    // Moves the window with the mouse until the left button is released (a caption calls it on a
    // press); the host has no window manager to do it.
    void BeginMove();
    bool IsSizingOrMoving() const { return m_drag.mode != Drag::None; }

    // Carries out the layouts the tree asked for since its last one (a window shown, a size -1
    // whose content changed): the root is laid out again at its rectangle. Every paint does it
    // first; nothing happens inside a layout or before the first one.
    void LayOutPending();
    // Paints what was invalidated on the host's canvas and hands it to the window system, which
    // shows the changed part. WM_PAINT, posted on the first invalidation, calls it.
    void PaintNow();
    // The largest side of a canvas; a window larger than that is drawn up to it.
    static constexpr int kMaxCanvasSide = 32767;
    // The host's canvas (premultiplied ARGB32), painted up to date; null when none could be made.
    IRenderTarget* GetCanvas();
    // The window as the screen shows it, as a PNG file (composed with the pictures of its real
    // windows when it holds any).
    HRESULT SaveAsPng(const SStringW& path);
    // Paints the whole window once more and gives the texts that did not fit their boxes.
    std::vector<STextCut> FindTextCuts();

    // The native message entry; TRUE when handled (result in lResult).
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0);

    // The host whose tree holds the window, or null.
    static SHostWnd* FromWindow(SWindow* w);
    // Kit timers of the controls and the 10 ms timeline (OnNextFrame while registered).
    SHostTimers& Timers() { return m_timers; }
    bool RegisterTimelineHandler(ITimelineHandler* h) { return m_timers.RegisterTimelineHandler(h); }
    bool UnregisterTimelineHandler(ITimelineHandler* h) { return m_timers.UnregisterTimelineHandler(h); }

    // The loop whose filters hold the tooltip: the application's loop of this thread by default.
    virtual SMessageLoop* GetMsgLoop();
    // The tooltip object: made through the application's factory at WM_CREATE and destroyed
    // through it at WM_DESTROY unless cleared before; told the control under the mouse.
    IToolTip* GetToolTip() const { return m_tooltip; }
    void SetToolTip(IToolTip* tip) { m_tooltip = tip; }

    // Fades the shown window in from see-through to whole over ms of the message clock (the
    // host's timeline moves it); false, and the window shown whole at once, where the window
    // system cannot blend windows.
    bool FadeIn(UINT ms);
    bool IsFading() const { return m_fade.running; }

    bool IsTranslucent() const { return m_attrs.translucent; }
    bool IsToolWindow() const { return m_attrs.toolWindow; }
    BYTE GetAlpha() const { return m_attrs.alpha; }
    bool IsAppWnd() const { return m_attrs.appWnd; }
    bool IsResizable() const { return m_resizable; }

    HWND m_hWnd = nullptr;

    // The hosts with a native window, oldest first (UI thread).
    static const std::vector<SHostWnd*>& Hosts();

protected:
    virtual void OnFinalMessage(HWND) {}

private:
    static LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnMouse(UINT msg, WPARAM wParam, LPARAM lParam);
    void SetHover(SWindow* w);
    void Notify(SWindow* w, UINT msg, int event, bool bubble);
    bool OnKey(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void UpdateToolTip(SWindow* w);


    // The kit's own move and resize loop (host attributes "resizable", "margin", "minsize").
    struct Drag
    {
        enum Mode
        {
            None,
            Move,
            Size
        } mode = None;
        WPARAM edge = 0; // WMSZ_*
        POINT start{0, 0};
        RECT startRect{0, 0, 0, 0};
    };
    WPARAM EdgeAt(POINT client) const;
    bool OnDrag(UINT msg, LPARAM lParam);
    POINT ScreenPoint(LPARAM lParam) const;

    struct Fade : ITimelineHandler
    {
        SHostWnd* host = nullptr;
        std::uint64_t start = 0;
        UINT ms = 0;
        bool running = false;
        void OnNextFrame() override;
        void Stop();
    } m_fade;

    Drag m_drag;
    POINT m_lastCursor{0, 0}; // screen point of the last mouse message
    bool m_resizable = false;
    int m_margin = 4;
    SStringW m_minSize;
    // Kept for the window's look and its place on the taskbar.
    struct HostAttrs
    {
        bool translucent = false;
        bool toolWindow = false;
        BYTE alpha = 255;
        bool appWnd = true;
    } m_attrs;
    SHostTimers m_timers;
    IToolTip* m_tooltip = nullptr;
    bool m_swallowChar = false; // the key's WM_CHAR after an accelerator fired
    SStringW m_layoutName;
    SXmlDoc m_layoutDoc;
    SWindow m_root;
    SWindowRef m_focus, m_hover, m_capture;
    CAutoRefPtr<IRenderTarget> m_canvas;
    bool m_paintPosted = false;
    CRect m_unshown;
    // Without a compositor a translucent host (m_attrs.translucent) is shown composed over the
    // kit windows beneath it, never over black where a window is.
    CAutoRefPtr<IRenderTarget> m_frame;
    IBitmap* ComposeFrame(IRenderTarget* canvas);
    // Draws this window's real windows' pictures, as its composition shows them, into target
    // with this window's top-left at at.
    void DrawPicturesInto(IRenderTarget* target, const CRect& at);
    void ShowThroughAbove(const CRect& screenArea);
    void OnPlacementChanged();
    CRect m_placed; // screen rectangle at the last placement change
};
} // namespace SOUI
