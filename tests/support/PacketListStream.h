#pragma once
// A stream whose transport is a list of packets: its pump thread hands them to the sinks in
// order. The end of the list counts as a broken transport, or, when the stream is kept open,
// as a silent source that waits for the stop request.
#include "mirror/media/StreamBase.h"
#include "mirror/media/StreamPacketInfo.h"
#include "tests/support/MediaPacket.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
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
    void RequestStop();
    // After the last packet, wait for RequestStop instead of ending.
    void KeepOpen(bool keep) { m_keepOpen = keep; }
    // Waits until every packet of the list went through the sinks; false when the stream
    // ended before.
    bool WaitAllPushed(int ms = 10000);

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
    bool m_keepOpen = false;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    bool m_allPushed = false;
    bool m_ended = false;
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};
} // namespace TestMedia
