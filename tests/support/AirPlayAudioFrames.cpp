#include "tests/support/AirPlayAudioFrames.h"

namespace TestMedia
{
namespace
{
class BitWriter
{
public:
    void Put(std::uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
        {
            if (m_used == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1u)
                m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> m_used);
            m_used = (m_used + 1) % 8;
        }
    }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_used = 0;
};

// The noise band: one of the 480-sample layout's bands at 44.1 kHz, in the middle of the
// spectrum, so the level is easy to hear and measure.
constexpr int kNoiseBand = 20;
} // namespace

std::vector<std::uint8_t> AlacFrame(const std::int16_t* interleaved)
{
    BitWriter out;
    out.Put(1, 3);  // channel pair element
    out.Put(0, 4);  // element instance
    out.Put(0, 12); // unused
    out.Put(0, 1);  // no sample count: the cookie's frame length
    out.Put(0, 2);  // no extra bits
    out.Put(1, 1);  // not compressed
    for (int i = 0; i < kAlacFrameSamples * 2; ++i)
        out.Put(static_cast<std::uint16_t>(interleaved[i]), 16);
    out.Put(7, 3); // end
    return out.Take();
}

std::vector<std::uint8_t> EldNoiseFrame(int energy)
{
    const int globalGain = 100;
    BitWriter out;
    out.Put(kNoiseBand + 1, 6); // max_sfb (the ELD channel pair always shares its window)
    out.Put(0, 2);              // no mid/side
    for (int channel = 0; channel < 2; ++channel)
    {
        out.Put(globalGain, 8);
        out.Put(0, 4); // silent bands
        out.Put(kNoiseBand, 5);
        out.Put(13, 4); // one noise band
        out.Put(1, 5);
        // The first noise energy is coded as 9 bits relative to the global gain.
        out.Put(static_cast<std::uint32_t>(energy - (globalGain - 90) + 256), 9);
        out.Put(0, 1); // no temporal noise shaping
    }
    return out.Take();
}
} // namespace TestMedia
