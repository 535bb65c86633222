#pragma once
// A top-level window of the host class that holds a window tree and hands the native input to
// it: the mouse to the window under the pointer (or the one with the capture), keys to the focused
// window, with hover and leave, focus changes and the left-button event fired as kit events.
// Points reach the controls in host client coordinates.
#include "platform/soui/core/SWindow.h"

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
    // The layout's root element: host attributes ("width", "height", "title", "trCtx") and the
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

    // Moves the window with the mouse until the left button is released (a caption calls it on a
    // press); the host has no window manager to do it.
    void BeginMove();
    bool IsSizingOrMoving() const { return m_drag.mode != Drag::None; }

    // Paints what was invalidated on the host's canvas and hands it to the window system, which
    // shows the changed part. WM_PAINT, posted on the first invalidation, calls it.
    void PaintNow();
    // The host's canvas (premultiplied ARGB32), painted up to date.
    IRenderTarget* GetCanvas();
    // The window as the screen shows it, as a PNG file.
    HRESULT SaveAsPng(const SStringW& path);

    // The native message entry; TRUE when handled (result in lResult).
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0);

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

    // A window pointer that reads null once the window is destroyed.
    struct Ref
    {
        SWindow* w = nullptr;
        std::shared_ptr<const bool> alive;
        SWindow* Get() const { return w && alive && *alive ? w : nullptr; }
        void Set(SWindow* p)
        {
            w = p;
            alive = p ? p->AliveFlag() : nullptr;
        }
    };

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

    Drag m_drag;
    POINT m_lastCursor{0, 0}; // screen point of the last mouse message
    bool m_resizable = false;
    int m_margin = 4;
    SStringW m_minSize;
    SStringW m_layoutName;
    SXmlDoc m_layoutDoc;
    SWindow m_root;
    Ref m_focus, m_hover, m_capture;
    CAutoRefPtr<IRenderTarget> m_canvas;
    bool m_paintPosted = false;
    CRect m_unshown;
    // Without a compositor a translucent host ("translucent") is shown composed over the kit
    // windows beneath it, never over black where a window is.
    bool m_translucent = false;
    CAutoRefPtr<IRenderTarget> m_frame;
    IBitmap* ComposeFrame(IRenderTarget* canvas);
    void ShowThroughAbove(const CRect& screenArea);
    void OnPlacementChanged();
    CRect m_placed; // screen rectangle at the last placement change
};
} // namespace SOUI
