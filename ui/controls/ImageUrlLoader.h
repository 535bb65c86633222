#pragma once
// The picture-from-address part of the image control: its attributes, the queue of loads on the
// control's own pool (one at a time, in order; the last success decides the picture), and where
// the picture and a skin are drawn. Destroying it cancels the load under way without waiting for
// the network.
#include "platform/soui/render/IRenderTarget.h"
#include "ui/controls/LoadFile.h"

#include <memory>

class ImageUrlLoader
{
public:
    // host: the window told UM_IMAGE_LOADED; notifyValue: its lParam (the control).
    ImageUrlLoader(HWND host, LPARAM notifyValue);
    ~ImageUrlLoader();
    ImageUrlLoader(const ImageUrlLoader&) = delete;
    ImageUrlLoader& operator=(const ImageUrlLoader&) = delete;

    void SetHost(HWND host) { m_host = host; }
    void LoadUrl(const SOUI::SStringW& url);
    SOUI::SStringW GetUrl() const { return m_url; }
    // The scale changed: the current address loads again (unless the reload guard is on).
    void OnScaleChanged() { LoadUrl(m_url); }

    // "url", "url_toconn", "url_tosend", "url_torecv", "url_retries", "url_changeLoad",
    // "keepSkinRatio", "wndShapeChange", "filter", "shape"; E_NOTIMPL for others (the kit's
    // picture control takes them).
    HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value);

    int Shape() const { return m_shape; }
    int Attempts() const { return m_attempts; }
    SOUI::FilterLevel Filter() const { return m_filter; }
    bool KeepSkinRatio() const { return m_keepSkinRatio; }
    bool ClipToShape() const { return m_clipToShape; }
    std::shared_ptr<SOUI::CASyncBitmap> Holder() const { return m_holder; }
    // Loads queued or running.
    int PendingLoads() const { return m_pool->GetCount(); }

    // Where a skin of w0 x h0 goes with keepSkinRatio: shrunk to fit with its ratio, or at its
    // own size when it fits; centred.
    static SOUI::CRect SkinRect(int w0, int h0, const SOUI::CRect& client);
    // The held picture into the client rectangle ("tile" 0 stretch, 1 as is, 2 tiled), clipped
    // to the inscribed ellipse when clipping to a circle shape.
    void Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client, int expandMode) const;

private:
    HWND m_host;
    LPARAM m_notifyValue;
    SOUI::SStringW m_url;
    int m_shape = SOUI::CASyncBitmap::kShapeNone;
    bool m_reloadGuard = false;
    int m_connectMs = 30000;
    int m_sendMs = 30000;
    int m_receiveMs = 30000;
    int m_attempts = 3;
    bool m_keepSkinRatio = false;
    bool m_clipToShape = false;
    SOUI::FilterLevel m_filter = SOUI::kNone_FilterLevel;
    std::shared_ptr<SOUI::CASyncBitmap> m_holder;
    // Last member: destroyed first, so its workers are stopped while the rest still stands.
    std::unique_ptr<CTaskPool> m_pool;
};
