#pragma once
// A stream whose transport is a list of packets: its pump thread hands them to the sinks in
// order, and the end of the list counts as a broken transport.
#include "mirror/media/StreamBase.h"
#include "mirror/media/StreamPacketInfo.h"
#include "tests/support/MediaPacket.h"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace TestMedia
{
class PacketListStream : public StreamBase
{
public:
    // The parameters are copied; null passes null to the sinks.
    explicit PacketListStream(const AVCodecParameters* params = nullptr);
    ~PacketListStream() override;

    void Add(MediaPacket packet, std::optional<StreamPacketInfo> info = std::nullopt);
    void Add(const std::vector<MediaPacket>& packets);

    bool Start() override;
    void Stop() override;
    void RequestStop() { m_stop = true; }

    // Packets fetched from the list by the last run.
    int PacketsSent() const { return m_sent.load(); }
    // Whether some thread holds the end-callback lock (ask from another thread than the pump).
    bool EndLockHeld();

private:
    struct Item
    {
        MediaPacket packet;
        std::optional<StreamPacketInfo> info;
    };
    void Pump();

    AVCodecParameters* m_params = nullptr;
    std::vector<Item> m_items;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};
} // namespace TestMedia
