/*
 * Measures text by building the layout that drawing uses on a throwaway cairo surface.
 */
#include "platform/soui/render/STextMeasure.h"

#include "platform/soui/render/STextLayout.h"

namespace SOUI
{
CSize MeasureTextWith(IFont* font, const SStringW& text, int maxWidth, UINT format)
{
    if (text.empty())
        return CSize();
    // One pixel is enough, since the layout needs a context but nothing is painted.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    const CSize size = STextLayout(cr, font, text, maxWidth, format).Box().Size();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return size;
}
} // namespace SOUI
