#pragma once
// Layout sizes and the window scale. A scale is a percentage of 96 DPI in steps of 25 from 100
// to 300; dp (dip) and sp sizes follow it, px sizes do not.
#include "platform/soui/base/SString.h"

namespace SOUI
{
// Layout lengths end at this many pixels either way: a layout may write any number, and sums of
// a few such lengths must still fit an int.
constexpr int kMaxLayoutPixels = 1 << 20;
// floor(v + 0.5) within +-kMaxLayoutPixels (0 for NaN).
int RoundToPixels(float v);
// floor(v * percent / 100 + 0.5) in single precision, within +-kMaxLayoutPixels.
int ScaleByPercent(int value, int percent);
// The scale step for any percentage: rounded down to a step of 25 within 100..300.
int NormalizeScale(int percent);

enum class SUnit
{
    px,
    dp,
    sp,
};

// The unit of a size written without one; dp unless the program changes it at start-up.
void SetDefaultUnit(SUnit unit);
SUnit GetDefaultUnit();

struct SLayoutSize
{
    float fSize = 0.0f;
    SUnit unit = SUnit::dp;

    SLayoutSize() = default;
    SLayoutSize(float size, SUnit u) : fSize(size), unit(u) {}

    // "12", "12px", "12dp", "12dip", "12sp", "-1.5dp". False for anything else.
    static bool Parse(const SStringW& text, SLayoutSize& out);
    // Pixels at the scale; dp and sp round as ScaleByPercent.
    int toPixelSize(int scale) const;
    SStringW toString() const;
    bool operator==(const SLayoutSize& o) const { return fSize == o.fSize && unit == o.unit; }
};
} // namespace SOUI
