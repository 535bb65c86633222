#pragma once
// Shares a header's width out among its columns by the widths its layout gave them (weights).
#include <vector>

namespace HeaderColumnWeights
{
// Columns from the last down to the one after the first weighted column get weight * width /
// total; the first weighted column gets what is left; weight-0 columns (and columns without a
// weight) keep their widths. A weight total of 0 or less leaves every width alone.
void Resize(const std::vector<int>& weights, std::vector<int>& widths, int clientWidth);
} // namespace HeaderColumnWeights
