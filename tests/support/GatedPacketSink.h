#pragma once
// A packet sink for tests of pump threads: safe to read while a pump pushes, it writes down
// opens (with the codec), closes, each packet's first byte and side information, can refuse,
// and can hold the pump inside a push until the test lets it go.
#include "mirror/media/PacketSinkBase.h"
#include "mirror/media/StreamPacketInfo.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace TestMedia
{
class GatedPacketSink : public PacketSinkBase
{
public:
    bool Open(const AVCodecParameters* params) override;
    void Close() override;
    bool Push(AVPacket* packet, StreamPacketInfo* info) override;

    // Pushes from now on wait inside the sink until Release.
    void Hold();
    void Release();
    // Waits until a push is held inside the sink.
    bool WaitHeld(int ms = 10000);
    // Waits until `count` packets have arrived.
    bool WaitPackets(std::size_t count, int ms = 10000);
    bool WaitCloses(int count, int ms = 10000);

    std::vector<int> Bytes();                // first byte of each packet
    std::vector<StreamPacketInfo> Infos();   // side information of each packet (mediaType 0: none)
    std::vector<int> OpenedCodecs();         // codec id at each open (-1: no parameters)
    int Closes();

    bool openResult = true;
    int refuseAt = -1; // the push with this index (from 0) is refused

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_held = false;
    std::vector<int> m_bytes;
    std::vector<StreamPacketInfo> m_infos;
    std::vector<int> m_codecs;
    int m_closes = 0;
};
} // namespace TestMedia
