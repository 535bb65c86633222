#pragma once
// The icon control's picture: an icon resource is a set of PNG sizes ("ICON:<name>_<px>"); a
// request for w x h takes the nearest size not smaller (else the largest) and scales it. The icon
// is loaded at a base size times the window's scale and reloaded when the scale changes.
#include "platform/soui/render/IRenderTarget.h"

#include <vector>

class IconCore
{
public:
    // The pixel sizes an icon resource may come in.
    static const std::vector<int>& CandidateSizes();
    // The nearest of the sizes not smaller than wanted, else the largest; 0 without sizes.
    static int ChooseSize(const std::vector<int>& available, int wanted);
    // The sizes of "ICON:<name>_<px>" present in the kit's resources.
    static std::vector<int> AvailableSizes(const SOUI::SStringW& name);
    // The icon at width x height; null when the resource has no size.
    static SOUI::CAutoRefPtr<SOUI::IBitmap> LoadIcon(const SOUI::SStringW& name, int width, int height);
    // Where an icon of w0 x h0 is drawn in the client rectangle: fitted, aspect kept, centred;
    // the whole rectangle without a size.
    static SOUI::CRect DrawRect(int w0, int h0, const SOUI::CRect& client);

    // "src2": "NAME" or "NAME:size". With a size the icon loads at ScaleByPercent(size, scale);
    // without one it loads at the resources' default size, and that width at 100 % is the base.
    HRESULT SetSrc2(const SOUI::SStringW& value, int scalePercent);
    // Reloads an icon that came from "src2" at the base size for the new scale.
    void OnScaleChanged(int scalePercent);
    // Shows an icon the caller keeps; the source name becomes empty.
    void SetIcon(SOUI::IBitmap* icon);

    SOUI::IBitmap* Icon() const { return m_icon; }
    const SOUI::SStringW& SourceName() const { return m_source; }
    int BaseSize() const { return m_baseSize; }
    void Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const;

    static constexpr int kDefaultIconSize = 32;

private:
    SOUI::SStringW m_source;
    int m_baseSize = 0;
    SOUI::CAutoRefPtr<SOUI::IBitmap> m_icon;
};
