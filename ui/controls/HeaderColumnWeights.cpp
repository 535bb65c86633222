/*
 * Splits a width in proportion to weights, rounding the shares and giving the remainder to the
 * first weighted column, so the weighted columns add up to the exact width.
 */
#include "ui/controls/HeaderColumnWeights.h"

#include <cstddef>
#include <cstdint>

namespace HeaderColumnWeights
{
void Resize(const std::vector<int>& weights, std::vector<int>& widths, int clientWidth)
{
    const auto weightOf = [&](std::size_t k) { return k < weights.size() ? weights[k] : 0; };
    int64_t total = 0;
    for (std::size_t k = 0; k < widths.size(); ++k)
        total += weightOf(k);
    // Weights that cancel out (or are all 0) would divide by zero or flip signs.
    if (total <= 0 || widths.empty())
        return;
    std::size_t first = 0;
    while (first < widths.size() && weightOf(first) == 0)
        ++first;
    if (first == widths.size())
        first = 0;
    int64_t remaining = clientWidth;
    for (std::size_t k = widths.size() - 1; k > first; --k)
    {
        if (weightOf(k) == 0)
            continue;
        // Multiplied in 64 bits to avoid overflow. Weights 1, 1, 1 at width 100 give the last two
        // 33 each and leave 34.
        const int64_t w = static_cast<int64_t>(weightOf(k)) * clientWidth / total;
        widths[k] = static_cast<int>(w);
        remaining -= w;
    }
    widths[first] = static_cast<int>(remaining);
}
} // namespace HeaderColumnWeights
