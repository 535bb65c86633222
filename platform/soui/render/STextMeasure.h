#pragma once
// Measuring text without a canvas at hand (sizing a control before it paints). Gives exactly
// what IRenderTarget::MeasureText gives for the same font, text, width and format.
#include "platform/soui/render/IFont.h"

namespace SOUI
{
CSize MeasureTextWith(IFont* font, const SStringW& text, int maxWidth = -1, UINT format = DT_SINGLELINE);
} // namespace SOUI
