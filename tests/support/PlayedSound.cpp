#include "tests/support/PlayedSound.h"

#include "tests/support/ToneGenerator.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace TestMedia
{
std::vector<std::int16_t> ReadS16File(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double PlayedLevel(const std::vector<std::int16_t>& samples, std::size_t window, std::size_t& stretches)
{
    std::vector<double> levels;
    for (std::size_t i = 0; i + window <= samples.size(); i += window)
    {
        const auto level = MeasureS16(samples.data() + i, window);
        if (level.rms > 100)
            levels.push_back(level.rms);
    }
    stretches = levels.size();
    if (levels.empty())
        return 0;
    const auto quartile = levels.begin() + static_cast<long>(levels.size() * 3 / 4);
    std::nth_element(levels.begin(), quartile, levels.end());
    return *quartile;
}
} // namespace TestMedia
