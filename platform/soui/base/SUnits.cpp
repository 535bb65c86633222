/*
 * Turns layout sizes into whole pixels. Sizes at a scale and plain pixel sizes both end in
 * RoundToPixels, so they share one rounding rule and one limit.
 */
#include "platform/soui/base/SUnits.h"

#include <atomic>
#include <cmath>
#include <cwchar>

namespace SOUI
{
namespace
{
std::atomic<SUnit> g_defaultUnit{SUnit::dp};
}

int RoundToPixels(float v)
{
    // NaN would fail both limit tests below and reach the cast.
    if (std::isnan(v))
        return 0;
    const float r = std::floor(v + 0.5f);
    // The limits are tested before the cast because converting a float outside int's range is
    // undefined; infinities end here too.
    if (r >= static_cast<float>(kMaxLayoutPixels))
        return kMaxLayoutPixels;
    if (r <= -static_cast<float>(kMaxLayoutPixels))
        return -kMaxLayoutPixels;
    return static_cast<int>(r);
}

int ScaleByPercent(int value, int percent)
{
    // 6 at 125 % is 7.5 and gives 8; 5 at 125 % is 6.25 and gives 6.
    return RoundToPixels(static_cast<float>(value) * static_cast<float>(percent) / 100.0f);
}

int NormalizeScale(int percent)
{
    if (percent < 100)
        return 100;
    if (percent > 300)
        return 300;
    // Integer division drops the remainder: 149 / 25 is 5, which gives 125.
    return percent / 25 * 25;
}

void SetDefaultUnit(SUnit unit)
{
    g_defaultUnit = unit;
}

SUnit GetDefaultUnit()
{
    return g_defaultUnit;
}

bool SLayoutSize::Parse(const SStringW& value, SLayoutSize& out)
{
    const SStringW text = StrTrim(value);
    if (text.empty())
        return false;
    wchar_t* end = nullptr;
    const float f = std::wcstof(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(f))
        return false;
    // Only the outer blanks were trimmed, so "12 px" leaves " px" here and is refused.
    const SStringW suffix = text.substr(static_cast<size_t>(end - text.c_str()));
    SUnit unit;
    if (suffix.empty())
        unit = GetDefaultUnit();
    else if (StrEqualNoCase(suffix, L"px"))
        unit = SUnit::px;
    else if (StrEqualNoCase(suffix, L"dp") || StrEqualNoCase(suffix, L"dip"))
        unit = SUnit::dp;
    else if (StrEqualNoCase(suffix, L"sp"))
        unit = SUnit::sp;
    else
        return false;
    out = SLayoutSize(f, unit);
    return true;
}

int SLayoutSize::toPixelSize(int scale) const
{
    if (unit == SUnit::px)
        return RoundToPixels(fSize);
    return RoundToPixels(fSize * static_cast<float>(scale) / 100.0f);
}

SStringW SLayoutSize::toString() const
{
    wchar_t buf[48];
    std::swprintf(buf, 48, L"%g%ls", static_cast<double>(fSize),
                  unit == SUnit::px ? L"px" : (unit == SUnit::sp ? L"sp" : L"dp"));
    return buf;
}
} // namespace SOUI
