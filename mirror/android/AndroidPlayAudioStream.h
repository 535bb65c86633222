#pragma once
// The audio stream of an Android phone: the connection object hands over the socket and the
// stream header, then the pump thread reads packets and hands them to the sinks. The socket
// belongs to the connection object, as for the video stream.
#include "mirror/media/PacketBufferPool.h"
#include "mirror/media/StreamBase.h"
#include "utility/TcpSocket.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Android
{
class AndroidPlayAudioStream : public StreamBase
{
public:
    // The companion app's header is refused outside these bounds: the decoder and the sound
    // output could do nothing sensible with them.
    static constexpr std::uint32_t MIN_APP_SAMPLE_RATE = 8000;
    static constexpr std::uint32_t MAX_APP_SAMPLE_RATE = 192000;
    static constexpr int MAX_APP_CHANNELS = 8;

    AndroidPlayAudioStream() = default;
    ~AndroidPlayAudioStream() override;
    AndroidPlayAudioStream(const AndroidPlayAudioStream&) = delete;
    AndroidPlayAudioStream& operator=(const AndroidPlayAudioStream&) = delete;

    // The capture server's audio is always 48000 Hz stereo S16; only the codec varies.
    bool SetScrcpyHeader(CTcpSocket socket, int codecId);
    // The companion app's 12 header bytes; false unless they start with 's' and name a usable
    // rate and channel count.
    bool ParseAppHeader(CTcpSocket socket, const std::uint8_t* header);
    // How long the app's audio may stay silent before the stream ends (app mode only).
    void SetRecvTimeout(int milliseconds) { m_recvTimeout = milliseconds; }
    void RequestStop() { m_stop = true; }

    bool Start() override;
    void Stop() override;

    const AVCodecParameters* CodecParameters() const { return m_params; }

private:
    bool ReadPacket(AVPacket* packet);
    void Pump();
    bool AllocParameters();

    CTcpSocket m_socket;
    AVCodecParameters* m_params = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_pump;
    PacketBufferPool m_payloads; // pump thread only
    std::atomic<int> m_recvTimeout{3000};
    bool m_scrcpy = false;
};
} // namespace Android
