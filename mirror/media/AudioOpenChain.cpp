/*
 * Steps through fallback formats by table: a channel count maps to the next one to try, and a 0
 * restarts from the first count at another rate.
 */
#include "mirror/media/AudioOpenChain.h"

#include <algorithm>

namespace
{
// Indexed by the count just refused: 5 gives 6, then 4, 2, 1 and 0.
constexpr int kFewerChannels[] = {0, 0, 1, 6, 2, 6, 4, 6};
constexpr int kRates[] = {0, 44100, 48000, 96000, 192000};
} // namespace

AudioOpenChain::AudioOpenChain(int rate, int channels)
    : m_rate(rate), m_channels(channels), m_firstChannels(channels)
{
}

bool AudioOpenChain::Next()
{
    if (m_done)
        return false;
    m_channels = kFewerChannels[std::clamp(m_channels, 0, 7)];
    if (m_channels != 0)
        return true;
    m_rate = kRates[m_rateIndex--];
    m_channels = m_firstChannels;
    m_done = m_rate == 0;
    return !m_done;
}
