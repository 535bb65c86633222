#pragma once
// The program's picture control ("imgex"): the kit's picture control plus a second picture loaded
// in the background from an HTTP(S) or "file:///" address, optionally cropped to a circle and
// clipped to an ellipse. A finished load reaches the control as UM_IMAGE_LOADED through its
// host window, which hands it on (DeliverImageLoaded).
#include "platform/soui/controls/SImageWnd.h"
#include "ui/controls/ImageUrlLoader.h"

namespace SOUI
{
class SImageWndEx : public SImageWnd
{
public:
    SImageWndEx();
    ~SImageWndEx() override;

    static const wchar_t* GetClassName() { return L"imgex"; }
    static int GetClassType() { return 1; } // a window
    static const wchar_t* BaseClassName() { return L"img"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    void LoadUrl(const SStringW& url);
    SStringW GetUrl() const { return m_loadPending ? m_pendingUrl : m_loader.GetUrl(); }
    const ImageUrlLoader& Loader() const { return m_loader; }

    // A host window's UM_IMAGE_LOADED: the picture control under root whose address lParam
    // carries gets it; false when none does (the control went away meanwhile).
    static bool DeliverImageLoaded(SWindow* root, LPARAM lParam);

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

private:
    // Loads report to the host window of the control's tree at the time they start; false
    // while the tree has no native window yet.
    bool TakeHost();
    // A layout is read before its host window exists: an address given then loads once the
    // host is there (the first paint), so its end is not posted to nobody.
    void StartPendingLoad();

    int m_tileMode = 0; // "tile": 0 stretch, 1 as is, 2 tiled
    bool m_loadPending = false;
    SStringW m_pendingUrl;
    ImageUrlLoader m_loader;
};
} // namespace SOUI
