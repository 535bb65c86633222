/*
 * Blurs a rectangle of a picture in place, using the fact that a Gaussian splits into a horizontal
 * and a vertical pass. One normalised kernel and one scratch buffer serve both passes, and the
 * pixels stay locked until the second is done.
 */
#include "platform/soui/render/SBlur.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace SOUI
{
namespace
{
// Weights for offsets -half to half, divided by their sum so that brightness is kept. Radius 2
// gives sigma 1 and five weights, the middle one about 0.40. The radius must be above 0, or sigma
// would divide by zero.
std::vector<float> Kernel(float radius)
{
    const int half = static_cast<int>(std::ceil(radius));
    const float sigma = radius / 2.0f;
    std::vector<float> k(static_cast<size_t>(2 * half + 1));
    float sum = 0;
    for (int i = -half; i <= half; ++i)
    {
        const float v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[static_cast<size_t>(i + half)] = v;
        sum += v;
    }
    for (float& v : k)
        v /= sum;
    return k;
}

// One pass along a line of n pixels spaced 'step' apart; edges repeat the outermost pixel.
void BlurLine(uint32_t* first, int n, int step, const std::vector<float>& k, std::vector<uint32_t>& scratch)
{
    const int half = static_cast<int>(k.size() / 2);
    scratch.resize(static_cast<size_t>(n));
    // The line is overwritten as it is computed, so neighbours are read from this copy of the
    // original values.
    for (int i = 0; i < n; ++i)
        scratch[static_cast<size_t>(i)] = first[static_cast<ptrdiff_t>(i) * step];
    for (int i = 0; i < n; ++i)
    {
        float acc[4] = {0, 0, 0, 0};
        for (int j = -half; j <= half; ++j)
        {
            // Clamping to the line, which covers only the area, keeps outside pixels out of the
            // result.
            const int idx = std::clamp(i + j, 0, n - 1);
            const uint32_t px = scratch[static_cast<size_t>(idx)];
            const float w = k[static_cast<size_t>(j + half)];
            for (int c = 0; c < 4; ++c)
                acc[c] += w * static_cast<float>((px >> (8 * c)) & 0xFF);
        }
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= static_cast<uint32_t>(std::clamp(std::lround(acc[c]), 0L, 255L)) << (8 * c);
        // Premultiplied pixels stay valid: no colour above its alpha.
        const uint32_t a = out >> 24;
        for (int c = 0; c < 3; ++c)
            if (((out >> (8 * c)) & 0xFF) > a)
                out = (out & ~(0xFFu << (8 * c))) | (a << (8 * c));
        first[static_cast<ptrdiff_t>(i) * step] = out;
    }
}
} // namespace

void BlurBitmap(IBitmap* bmp, const RECT& areaIn, float radius)
{
    // Written as a negated comparison so that NaN is rejected too.
    if (!bmp || !(radius >= 0.5f))
        return;
    const CRect area = CRect(areaIn) & CRect(CPoint(0, 0), bmp->Size());
    if (area.IsRectEmpty())
        return;
    auto* bits = static_cast<uint32_t*>(bmp->LockPixelBits());
    // Counted in pixels, not bytes, because bits is a uint32_t pointer.
    const int stride = static_cast<int>(bmp->Width());
    // The cap limits the kernel to 401 weights, and so the cost per pixel.
    const auto k = Kernel(std::min(radius, 200.0f));
    std::vector<uint32_t> scratch;
    for (int y = area.top; y < area.bottom; ++y)
        BlurLine(bits + static_cast<ptrdiff_t>(y) * stride + area.left, area.Width(), 1, k, scratch);
    // Runs down the columns over the first pass's output; stepping by stride moves one row.
    for (int x = area.left; x < area.right; ++x)
        BlurLine(bits + static_cast<ptrdiff_t>(area.top) * stride + x, area.Height(), stride, k, scratch);
    bmp->UnlockPixelBits(bits);
}
} // namespace SOUI
