#pragma once
// What the sound and the picture stream of an iPhone share: the queue the library's threads
// fill, the codec parameters they set (guarded by the end-callback lock) and the pump thread
// that hands the queued packets to the sinks.
#include "mirror/media/StreamBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class PacketRingQueue;

namespace IOS
{
class AirPlayStream : public StreamBase
{
public:
    AirPlayStream(const AirPlayStream&) = delete;
    AirPlayStream& operator=(const AirPlayStream&) = delete;

    // Joins the pump; RequestStop first, or this waits for whoever sets the flag.
    void Stop() override;
    void RequestStop();

    // A copy of the codec parameters (null before the first parameter call); free it with
    // avcodec_parameters_free.
    AVCodecParameters* CopyParameters();
    bool IsPumping() const { return m_pump != nullptr; }

protected:
    explicit AirPlayStream(PacketRingQueue* queue) : m_queue(queue) {}
    // The derived stream ends its pump in its own destructor: the pump runs its code.
    ~AirPlayStream() override;

    // Ends a running pump and starts a new one, emptying the queue first when asked.
    void StartPump(bool emptyQueue);
    virtual void PumpThreadProc() = 0;
    // Call with the end-callback lock held.
    bool AllocParameters();
    // A padded copy of the bytes for the parameters' extradata; null for none or when out of
    // memory.
    static std::uint8_t* CopyExtradata(const std::uint8_t* extradata, int size);
    // Call with the end-callback lock held; takes `copy`.
    void SetExtradata(std::uint8_t* copy, int size);

    std::atomic<bool> m_stop{false};
    PacketRingQueue* m_queue;
    AVCodecParameters* m_params = nullptr;

private:
    std::unique_ptr<std::thread> m_pump;
};
} // namespace IOS
