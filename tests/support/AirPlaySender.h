#pragma once
// The sending side of a simulated iPhone: speaks the stand-in AirPlay library's loopback
// records (platform/qvairplay/AirPlayWire.h). Used by the simulated phone, tests and benchmarks.
#include <cstdint>
#include <string>
#include <vector>

namespace TestMedia
{
class AirPlaySender
{
public:
    AirPlaySender() = default;
    ~AirPlaySender();
    AirPlaySender(const AirPlaySender&) = delete;
    AirPlaySender& operator=(const AirPlaySender&) = delete;

    bool Connect(int port);
    // Sends the key and waits for the answer: true when admitted, false when the receiver
    // closed the connection.
    bool Request(const std::string& key);
    bool SendName(const std::string& name);
    bool SendVideoFormat(int width, int height);
    bool SendVideoData(std::int64_t pts, const std::uint8_t* data, std::size_t size);
    bool SendAudioFormat(int channels, int sampleRate, int type);
    bool SendAudioData(std::int64_t pts, const std::uint8_t* data, std::size_t size);
    bool SendVolume(int percent);
    bool SendImage(const std::uint8_t* data, std::size_t size);
    bool SendAudioStop();
    // Any record, as the wire carries it (for tests of what the stand-in refuses).
    bool SendRecord(std::uint8_t type, const std::vector<std::uint8_t>& payload);
    bool SendRaw(const void* data, std::size_t size);
    // True once the receiver has closed its side.
    bool PeerClosed();
    // Waits up to `ms` for the receiver to close its side.
    bool WaitPeerClosed(int ms);
    void Close();

private:
    bool SendHeadAndBody(std::uint8_t type, const std::uint8_t* head, std::size_t headSize,
                         const std::uint8_t* body, std::size_t bodySize);
    int m_fd = -1;
};

// The port the stand-in listens on, from $VNSM_SIM_DIR; 0 when it does not listen.
int AirPlayPort();
} // namespace TestMedia
