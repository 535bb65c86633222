/*
 * Cuts a picture to an ellipse by filling an elliptical path on a new bitmap with the source
 * picture as paint. The source is only read, and the result is a separate bitmap of the same size.
 */
#include "platform/soui/render/SImageOps.h"

#include "platform/soui/render/SBitmap.h"

#include <numbers>

namespace SOUI
{
HRESULT MakeCircleImage(IBitmap* src, IBitmap** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!src || src->Width() == 0 || src->Height() == 0)
        return E_INVALIDARG;
    auto* result = new SBitmap();
    HRESULT hr = result->Init(static_cast<int>(src->Width()), static_cast<int>(src->Height()));
    if (FAILED(hr))
    {
        result->Release();
        return hr;
    }
    cairo_t* cr = cairo_create(result->Surface());
    const double w = src->Width(), h = src->Height();
    // A unit circle under this transform becomes the inscribed ellipse: for 100 x 60 the centre is
    // (50, 30) and the radii are 50 and 30.
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    // The path keeps its shape once built. The matrix is reset so the picture is painted at its
    // own size, not scaled by the radii.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, SurfaceOf(src), 0, 0);
    cairo_fill(cr);
    cairo_destroy(cr);
    *out = result;
    return S_OK;
}
} // namespace SOUI
