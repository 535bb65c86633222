/*
 * Keeps a picture in one cairo image surface, which Init creates and the destructor releases.
 * Until Init or Adopt supplies a surface, sizes read as 0 and pixel pointers as null. Direct pixel
 * access is bracketed by a flush before and a dirty mark after, so cairo and the raw bytes agree.
 * Clone and Scale build a separate SBitmap and hand it out only on success; saving encodes to
 * memory first and then writes the file.
 */
#include "platform/soui/render/SBitmap.h"

#include "platform/soui/render/SColorConv.h"
#include "platform/soui/render/SImageCodec.h"

#include <cstdio>
#include <cstring>

namespace SOUI
{
SBitmap::~SBitmap()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

// Drops the reference to the old surface before storing the new one, so the surface already held
// must not be passed in again. No reference is added: the caller's passes to this object.
void SBitmap::Adopt(cairo_surface_t* surface)
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
    m_surface = surface;
}

HRESULT SBitmap::Init(int width, int height, const void* bits)
{
    // Zero sizes are allowed and give an empty picture; 32767 is also the largest side cairo
    // accepts for an image surface.
    if (width < 0 || height < 0 || width > 32767 || height > 32767)
        return E_INVALIDARG;
    // On failure cairo returns an error surface rather than null, hence the status check, and that
    // surface still gets its destroy call.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        return E_OUTOFMEMORY;
    }
    // A new surface is transparent; copy the caller's rows into cairo's stride.
    if (bits && width > 0 && height > 0)
    {
        cairo_surface_flush(s);
        unsigned char* dst = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        // Source rows are packed at width * 4 bytes while the target advances by cairo's stride,
        // so each row is copied separately.
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * stride,
                        static_cast<const unsigned char*>(bits) + static_cast<size_t>(y) * width * 4,
                        static_cast<size_t>(width) * 4);
        cairo_surface_mark_dirty(s);
    }
    // The old picture is replaced only here, so a failed Init leaves it intact.
    Adopt(s);
    return S_OK;
}

UINT SBitmap::Width() const
{
    return m_surface ? static_cast<UINT>(cairo_image_surface_get_width(m_surface)) : 0;
}

UINT SBitmap::Height() const
{
    return m_surface ? static_cast<UINT>(cairo_image_surface_get_height(m_surface)) : 0;
}

CSize SBitmap::Size() const
{
    return CSize(static_cast<int>(Width()), static_cast<int>(Height()));
}

const void* SBitmap::GetPixelBits() const
{
    if (!m_surface)
        return nullptr;
    // Finishes pending cairo drawing so that the bytes are current. The pointer belongs to the
    // surface and dies with it.
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

void* SBitmap::LockPixelBits()
{
    if (!m_surface)
        return nullptr;
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

void SBitmap::UnlockPixelBits(void*)
{
    // Without this mark cairo may go on using cached content from before the write.
    if (m_surface)
        cairo_surface_mark_dirty(m_surface);
}

COLORREF SBitmap::GetPixel(int x, int y) const
{
    if (!m_surface || x < 0 || y < 0 || x >= static_cast<int>(Width()) || y >= static_cast<int>(Height()))
        return 0;
    const auto* data = static_cast<const unsigned char*>(GetPixelBits());
    const int stride = cairo_image_surface_get_stride(m_surface);
    uint32_t px;
    // The offset is y rows of stride bytes plus 4 bytes per pixel; memcpy reads the pixel without
    // casting the byte pointer.
    std::memcpy(&px, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    return PixelToColor(px);
}

HRESULT SBitmap::Clone(IBitmap** out) const
{
    if (!out)
        return E_POINTER;
    auto* copy = new SBitmap();
    // The rows go in as packed, which holds because an ARGB32 stride is width * 4. A picture
    // without a surface clones to an empty 0 x 0 one.
    const HRESULT hr = copy->Init(static_cast<int>(Width()), static_cast<int>(Height()), GetPixelBits());
    if (FAILED(hr))
    {
        copy->Release();
        return hr;
    }
    *out = copy;
    return S_OK;
}

cairo_filter_t SBitmap::ToCairoFilter(FilterLevel filter)
{
    switch (filter)
    {
    case kNone_FilterLevel:
        return CAIRO_FILTER_NEAREST;
    case kLow_FilterLevel:
        return CAIRO_FILTER_BILINEAR;
    case kMedium_FilterLevel:
        return CAIRO_FILTER_GOOD;
    case kHigh_FilterLevel:
        return CAIRO_FILTER_BEST;
    }
    return CAIRO_FILTER_GOOD;
}

HRESULT SBitmap::Scale(IBitmap** out, int width, int height, FilterLevel filter) const
{
    if (!out)
        return E_POINTER;
    auto* scaled = new SBitmap();
    HRESULT hr = scaled->Init(width, height);
    // The size is checked first, so a bad size reports Init's error and a missing source gives
    // E_FAIL.
    if (FAILED(hr) || !m_surface)
    {
        scaled->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (width > 0 && height > 0 && Width() > 0 && Height() > 0)
    {
        cairo_t* cr = cairo_create(scaled->m_surface);
        // Scaling is set before the source so that it applies to the picture: 100 pixels to 50
        // gives a factor of 0.5.
        cairo_scale(cr, static_cast<double>(width) / Width(), static_cast<double>(height) / Height());
        cairo_set_source_surface(cr, m_surface, 0, 0);
        // Samples beyond the border repeat the edge pixel; otherwise filtering would mix in
        // transparency and fade the edges.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), ToCairoFilter(filter));
        // Stores the filtered pixels, alpha included, instead of blending them over the new
        // surface.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    *out = scaled;
    return S_OK;
}

HRESULT SBitmap::SaveToMemory(std::vector<BYTE>& out, ImageFormat format) const
{
    return SImageCodec::Encode(this, format, out);
}

HRESULT SBitmap::Save(const SStringW& path, ImageFormat format) const
{
    std::vector<BYTE> bytes;
    HRESULT hr = SaveToMemory(bytes, format);
    if (FAILED(hr))
        return hr;
    FILE* f = std::fopen(S_CW2A(path).c_str(), "wb");
    if (!f)
        return E_ACCESSDENIED;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may be written only at close, so a full disk can show up here; either failure
    // removes the partial file.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed)
    {
        std::remove(S_CW2A(path).c_str());
        return E_FAIL;
    }
    return S_OK;
}

// The cast is unchecked, so bmp must really be an SBitmap. The surface is borrowed, with no
// reference added.
cairo_surface_t* SurfaceOf(IBitmap* bmp)
{
    return bmp ? static_cast<SBitmap*>(bmp)->Surface() : nullptr;
}
} // namespace SOUI
