#pragma once
// The picture stream of an iPhone: the library's threads fill the queue, the pump thread hands
// the packets to the sinks. It carries H.264 while mirroring and PNG or JPEG stills otherwise.
// A sink that refuses does not end the pump: the next key frame or still repairs the picture.
#include "mirror/media/StreamBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class PacketRingQueue;

namespace IOS
{
class AirPlayVideoStream : public StreamBase
{
public:
    explicit AirPlayVideoStream(PacketRingQueue* queue) : m_queue(queue) {}
    // The pump must have been stopped.
    ~AirPlayVideoStream() override;
    AirPlayVideoStream(const AirPlayVideoStream&) = delete;
    AirPlayVideoStream& operator=(const AirPlayVideoStream&) = delete;

    // Ends a running pump, empties the queue and starts a new pump.
    bool Start() override;
    // Joins the pump; RequestStop first, or this waits for whoever sets the flag.
    void Stop() override;
    void RequestStop() { m_stop = true; }
    bool StopRequested() const { return m_stop; }

    bool SetVideoParams(const std::uint8_t* extradata, int size, int width, int height);
    // False for 2 bytes or fewer. PNG for data that starts with 'P' or the PNG signature,
    // JPEG otherwise.
    bool SetImageParams(const std::uint8_t* data, int length);

    // A copy of the codec parameters (null before the first parameter call); free it with
    // avcodec_parameters_free.
    AVCodecParameters* CopyParameters();
    bool IsPumping() const { return m_pump != nullptr; }

private:
    void PumpThreadProc();
    bool AllocParameters();

    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::thread> m_pump;
    PacketRingQueue* m_queue;
    // Guarded by the end-callback lock: the library's threads set it while a pump may open.
    AVCodecParameters* m_params = nullptr;
};
} // namespace IOS
