#pragma once
#include "platform/soui/render/IBitmap.h"

namespace SOUI
{
// A Gaussian blur (sigma = radius / 2) of the picture's pixels inside area; pixels outside are
// neither changed nor read. A radius below 0.5 changes nothing.
void BlurBitmap(IBitmap* bmp, const RECT& area, float radius);
} // namespace SOUI
