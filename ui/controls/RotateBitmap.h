#pragma once
// A picture turned clockwise by whole quarter turns and brought to a size: the annotation
// board's history steps follow the mirrored picture's rotation with it.
#include "platform/soui/render/IBitmap.h"

namespace SOUI
{
// Angle 0: the source scaled to width x height with the filter. 90, 180 or 270: the source
// turned clockwise by that angle, then scaled to width x height when its size differs. Any
// other angle counts as its nearest lower quarter turn. E_INVALIDARG without a source, an out
// pointer or a positive size.
HRESULT RotateBitmap(IBitmap* src, IBitmap** out, int width, int height, int degrees,
                     FilterLevel filter = kHigh_FilterLevel);
} // namespace SOUI
