#pragma once
// The order in which the sound output tries formats when a device refuses the one asked for:
// fewer channels first (6, 4, 2, 1), then the same channel steps at 192000, 96000, 48000 and
// 44100 Hz.
class AudioOpenChain
{
public:
    AudioOpenChain(int rate, int channels);

    int Rate() const { return m_rate; }
    int Channels() const { return m_channels; }
    // Moves to the next combination; false when none is left.
    bool Next();

private:
    int m_rate;
    int m_channels;
    int m_firstChannels;
    int m_rateIndex = 4;
    bool m_done = false;
};
