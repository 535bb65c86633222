#pragma once
// A picture held as a cairo image surface.
#include "platform/soui/render/IBitmap.h"

#include <cairo.h>

namespace SOUI
{
class SBitmap : public TObjRefImpl<IBitmap>
{
public:
    SBitmap() = default;
    ~SBitmap() override;

    HRESULT Init(int width, int height, const void* bits = nullptr) override;
    UINT Width() const override;
    UINT Height() const override;
    CSize Size() const override;
    const void* GetPixelBits() const override;
    void* LockPixelBits() override;
    void UnlockPixelBits(void* bits) override;
    COLORREF GetPixel(int x, int y) const override;
    HRESULT Clone(IBitmap** out) const override;
    HRESULT Scale(IBitmap** out, int width, int height, FilterLevel filter) const override;
    HRESULT Save(const SStringW& path, ImageFormat format) const override;
    HRESULT SaveToMemory(std::vector<BYTE>& out, ImageFormat format) const override;

    // The surface for drawing; null before Init.
    cairo_surface_t* Surface() const { return m_surface; }
    // Takes over a surface of format ARGB32.
    void Adopt(cairo_surface_t* surface);

    static cairo_filter_t ToCairoFilter(FilterLevel filter);

private:
    cairo_surface_t* m_surface = nullptr;
};

// The surface behind any kit picture (all pictures of this back end are SBitmap).
cairo_surface_t* SurfaceOf(IBitmap* bmp);
} // namespace SOUI
