#pragma once
// Packet sink that decodes with FFmpeg and hands every decoded frame to its frame sinks, in
// attachment order. It runs on the pump thread of the one stream it is attached to and owns
// neither the stream nor the frame sinks.
#include "mirror/media/FrameSinkBase.h"
#include "mirror/media/PacketSinkBase.h"
#include "mirror/media/StreamPacketInfo.h"

#include <vector>

struct AVCodecContext;
struct AVFrame;

class PacketSinkDeCoder : public PacketSinkBase
{
public:
    PacketSinkDeCoder() = default;
    PacketSinkDeCoder(const PacketSinkDeCoder&) = delete;
    PacketSinkDeCoder& operator=(const PacketSinkDeCoder&) = delete;
    // Frees what Close did not; does not close the frame sinks.
    ~PacketSinkDeCoder() override;

    // Before the stream starts; no duplicate check.
    void AddFrameSink(FrameSinkBase* sink);

    bool Open(const AVCodecParameters* params) override;
    void Close() override;
    bool Push(AVPacket* packet, StreamPacketInfo* info) override;

    // Replaces the decoder by one built from an announced audio format; FFmpeg result code.
    // The old decoder is gone afterwards even when the new one fails to open.
    int Reopen(const StreamPacketInfo& info);

    const AVCodecContext* Context() const { return m_context; }

private:
    bool PushToFrameSinks(AVFrame* frame);
    // Hands every frame the decoder has ready to the sinks; 0 once it wants more input,
    // a negative code on a decoding error or end of stream. `accepted` turns false when a
    // sink refused a frame.
    int DeliverReadyFrames(bool& accepted);
    void FreeDecoder();

    AVCodecContext* m_context = nullptr;
    std::vector<FrameSinkBase*> m_frameSinks;
    AVFrame* m_frame = nullptr;
};
