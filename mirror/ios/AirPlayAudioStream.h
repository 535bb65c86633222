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
    explicit AirPlayAudioStream(PacketRingQueue* queue) : AirPlayStream(queue) {}
    // The pump must have been stopped.
    ~AirPlayAudioStream() override;

    // Ends a running pump and starts a new one; the queue keeps what it holds.
    bool Start() override;

    bool SetAudioParams(int sampleRate, int channels, int codecId, const std::uint8_t* extradata, int size);

private:
    void PumpThreadProc() override;

    // Guarded by the end-callback lock, as the parameters are.
    bool m_changed = false;
};
} // namespace IOS
