#pragma once
// The sound stream of an iPhone. New parameters empty the queue and ride, as a
// configuration-changed mark, on the first packet pumped after them, so the decoder re-opens
// with them. The pump ends at the first sink that refuses to open or take a packet.
#include "mirror/ios/AirPlayStream.h"

#include <cstdint>

namespace IOS
{
class AirPlayAudioStream : public AirPlayStream
{
public:
    // A phone's format outside these is refused: the sound output could do nothing sensible
    // with it (at 1 Hz SDL's audio thread would wait minutes per buffer).
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 192000;
    static constexpr int kMaxChannels = 8;

    explicit AirPlayAudioStream(PacketRingQueue* queue) : AirPlayStream(queue) {}
    // The pump must have been stopped.
    ~AirPlayAudioStream() override;

    // Ends a running pump and starts a new one; the queue keeps what it holds.
    bool Start() override;

    // False, changing nothing, for a rate or channel count outside the bounds above.
    bool SetAudioParams(int sampleRate, int channels, int codecId, const std::uint8_t* extradata, int size);

private:
    void PumpThreadProc() override;

    // Guarded by the end-callback lock, as the parameters are.
    bool m_changed = false;
};
} // namespace IOS
