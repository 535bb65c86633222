#pragma once
// The picture stream of an iPhone: the library's threads fill the queue, the pump thread hands
// the packets to the sinks. It carries H.264 while mirroring and PNG or JPEG stills otherwise.
// A sink that refuses does not end the pump: the next key frame or still repairs the picture.
#include "mirror/ios/AirPlayStream.h"

#include <cstdint>

namespace IOS
{
class AirPlayVideoStream : public AirPlayStream
{
public:
    explicit AirPlayVideoStream(PacketRingQueue* queue) : AirPlayStream(queue) {}
    // The pump must have been stopped.
    ~AirPlayVideoStream() override;

    // Ends a running pump, empties the queue and starts a new pump.
    bool Start() override;
    bool StopRequested() const { return m_stop; }

    bool SetVideoParams(const std::uint8_t* extradata, int size, int width, int height);
    // False for 2 bytes or fewer. PNG for data that starts with 'P' or the PNG signature,
    // JPEG otherwise.
    bool SetImageParams(const std::uint8_t* data, int length);

private:
    void PumpThreadProc() override;
};
} // namespace IOS
