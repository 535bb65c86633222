#pragma once
// Picture helpers the program's controls use.
#include "platform/soui/render/IBitmap.h"

namespace SOUI
{
// The picture cut to the ellipse inscribed in it; the corners become transparent.
HRESULT MakeCircleImage(IBitmap* src, IBitmap** out);
} // namespace SOUI
