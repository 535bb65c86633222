#pragma once
// Receiver of a stream's compressed packets.
struct AVCodecParameters;
struct AVPacket;
struct StreamPacketInfo;

class PacketSinkBase
{
public:
    virtual ~PacketSinkBase() = default;
    virtual bool Open(const AVCodecParameters* params) = 0;
    virtual void Close() = 0;
    // The packet is borrowed for the call; info may be null.
    virtual bool Push(AVPacket* packet, StreamPacketInfo* info) = 0;
};
