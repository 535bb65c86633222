/*
 * Measures recorded sound in windows of samples, where a window counts as sound when its RMS is
 * above 100. PlayedLevel works on a finished recording already in memory, as ReadS16File returns
 * it. WaitForPlayedSound instead follows a file that is still growing and counts such windows
 * until there are enough. Both cut windows from the start of the data, end to end.
 */
#include "tests/support/PlayedSound.h"

#include "tests/support/TestEvent.h"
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
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

namespace
{
bool HoldsSound(const std::int16_t* samples, std::size_t window)
{
    return MeasureS16(samples, window).rms > 100;
}
} // namespace

double PlayedLevel(const std::vector<std::int16_t>& samples, std::size_t window, std::size_t& stretches)
{
    std::vector<double> levels;
    // A tail shorter than a window is left out. The window must be above 0, or the loop would not
    // advance.
    for (std::size_t i = 0; i + window <= samples.size(); i += window)
    {
        if (HoldsSound(samples.data() + i, window))
            levels.push_back(MeasureS16(samples.data() + i, window).rms);
    }
    stretches = levels.size();
    if (levels.empty())
        return 0;
    // With 8 levels this is index 6, the seventh smallest; with one level it is index 0, so it
    // stays inside the list.
    const auto quartile = levels.begin() + static_cast<long>(levels.size() * 3 / 4);
    std::nth_element(levels.begin(), quartile, levels.end());
    return *quartile;
}

bool WaitForPlayedSound(const std::string& path, std::size_t window, std::size_t count, int ms)
{
    // Only what was written since the last look is read: the file grows all the time.
    std::ifstream in;
    std::vector<std::int16_t> stretch(window);
    const auto bytes = static_cast<std::streamsize>(window * 2);
    std::size_t found = 0;
    return WaitUntil(
        [&]
        {
            // The file may not exist yet, so opening is tried again at each look.
            if (!in.is_open())
            {
                in.clear();
                in.open(path, std::ios::binary);
                if (!in.is_open())
                    return false;
            }
            while (in.read(reinterpret_cast<char*>(stretch.data()), bytes))
                found += HoldsSound(stretch.data(), window) ? 1 : 0;
            // A stretch written in part is read again once it is whole.
            const std::streamsize partial = in.gcount();
            // The short read set the fail state, which would block the seek. With a window of 480
            // samples (960 bytes) and 1000 bytes written, one stretch is counted and the position
            // steps back 40 bytes.
            in.clear();
            in.seekg(-partial, std::ios::cur);
            return found >= count;
        },
        ms);
}
} // namespace TestMedia
