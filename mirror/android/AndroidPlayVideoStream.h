#pragma once
// The video stream of an Android phone: the connect thread takes the stream header, then the
// pump thread reads packets from the socket and hands them to the sinks. The socket belongs to
// the connection object: it shuts the socket down to wake the pump and closes it after Stop.
#include "mirror/android/VideoSize.h"
#include "mirror/android/VideoSizeProbe.h"
#include "mirror/media/PacketBufferPool.h"
#include "mirror/media/StreamBase.h"
#include "utility/TcpSocket.h"

#include <atomic>
#include <thread>

class AndroidPlayVideoStream : public StreamBase
{
public:
    AndroidPlayVideoStream() = default;
    ~AndroidPlayVideoStream() override;
    AndroidPlayVideoStream(const AndroidPlayVideoStream&) = delete;
    AndroidPlayVideoStream& operator=(const AndroidPlayVideoStream&) = delete;

    // Receives the stream header (scrcpy or app form) within 3000 ms; false when it is short.
    // A second header keeps the parameters of the first.
    bool ReadHeader(CTcpSocket socket, bool scrcpy);
    void RequestStop() { m_stop = true; }

    bool Start() override;
    void Stop() override;

    const AVCodecParameters* CodecParameters() const { return m_params; }
    // The size of the picture the phone sends now: from the header, then from every new set of
    // parameters in the stream (a turned phone sends its picture turned).
    const Android::VideoSize& CurrentSize() const { return m_size; }

private:
    // Reads one packet, with any configuration bytes sent ahead of it merged in front.
    bool ReadPacket(AVPacket* packet);
    void UpdateSize(const AVPacket* packet, bool configuration);
    void Pump();

    CTcpSocket m_socket;
    AVCodecParameters* m_params = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_pump;
    PacketBufferPool m_payloads; // pump thread only
    bool m_scrcpy = false;
    Android::VideoSize m_size;
    Android::VideoSizeProbe m_probe; // pump thread only
};
