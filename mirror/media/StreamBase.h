#pragma once
// One media channel of a device. A stream hands every packet to each attached packet sink; it
// never owns them. The sink list is set up before Start and left alone while the pump runs.
#include "mirror/media/PacketSinkBase.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class StreamBase
{
public:
    using EndCallback = std::function<void()>;

    virtual ~StreamBase() = default;
    virtual bool Start() = 0;
    // Joins the pump thread; the owner first sets the stop flag and stops the transport.
    virtual void Stop() = 0;

    void AddSink(PacketSinkBase* sink);
    void ClearSinks();
    // Waits while a running end callback holds the lock.
    void SetEndCallback(EndCallback callback);

    // Each of these calls every sink in attachment order, also after one has failed.
    bool OpenSinks(const AVCodecParameters* params);
    bool PushToSinks(AVPacket* packet, StreamPacketInfo* info);
    void CloseSinks();

protected:
    // Fetches the next packet into the given (empty) packet and names its side information
    // (null for none); false ends the pump, as a broken transport does.
    using PacketSource = std::function<bool(AVPacket* packet, StreamPacketInfo** info)>;

    // The pump loop shared by the streams: open the sinks, push packets until the stop flag,
    // a transport failure or a refusing sink, close the sinks, then report the end once.
    void RunPump(const AVCodecParameters* params, const std::atomic<bool>& stop, const PacketSource& next);
    void CallEndCallback();

    std::vector<PacketSinkBase*> m_sinks;
    // Guards the end callback; a stream may guard its codec parameters with it too.
    std::mutex m_endLock;
    EndCallback m_endCallback;
};
