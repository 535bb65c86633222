#pragma once
#include "platform/soui/base/SColor.h"

#include <cairo.h>

namespace SOUI
{
// A kit colour as cairo's source, with an extra opacity (0..255) on top of its alpha. The
// components go in as whole bytes over 255, so cairo's rounding gives the same byte back.
inline void SetSourceColor(cairo_t* cr, COLORREF c, BYTE alpha = 0xFF)
{
    const double a = GetAValue(c) / 255.0 * (alpha / 255.0);
    cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, a);
}
} // namespace SOUI
