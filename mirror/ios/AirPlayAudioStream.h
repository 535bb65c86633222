#pragma once
// The sound stream of an iPhone. New parameters empty the queue and ride, as a
// configuration-changed mark, on the first packet pumped after them, so the decoder re-opens
// with them. The pump ends at the first sink that refuses to open or take a packet.
#include "mirror/media/StreamBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class PacketRingQueue;

namespace IOS
{
class AirPlayAudioStream : public StreamBase
{
public:
    explicit AirPlayAudioStream(PacketRingQueue* queue) : m_queue(queue) {}
    // The pump must have been stopped.
    ~AirPlayAudioStream() override;
    AirPlayAudioStream(const AirPlayAudioStream&) = delete;
    AirPlayAudioStream& operator=(const AirPlayAudioStream&) = delete;

    // Ends a running pump and starts a new one; the queue keeps what it holds.
    bool Start() override;
    // Joins the pump; RequestStop first, or this waits for whoever sets the flag.
    void Stop() override;
    void RequestStop() { m_stop = true; }

    bool SetAudioParams(int sampleRate, int channels, int codecId, const std::uint8_t* extradata, int size);

    // A copy of the codec parameters (null before the first call); free it with
    // avcodec_parameters_free.
    AVCodecParameters* CopyParameters();
    bool IsPumping() const { return m_pump != nullptr; }

private:
    void PumpThreadProc();

    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::thread> m_pump;
    PacketRingQueue* m_queue;
    // These two are guarded by the end-callback lock.
    AVCodecParameters* m_params = nullptr;
    bool m_changed = false;
};
} // namespace IOS
