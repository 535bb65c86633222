#pragma once
// Payload buffers for the packets one stream receives, handed out again once the sinks have let
// go of them, so a steady stream allocates no payload per packet (a large allocation per packet
// also makes the allocator sweep its small free chunks each time). Used by one pump thread; the
// buffers may be released on any thread and outlive the pool.
#include "mirror/media/FFmpeg.h"

class PacketBufferPool
{
public:
    PacketBufferPool() = default;
    ~PacketBufferPool();
    PacketBufferPool(const PacketBufferPool&) = delete;
    PacketBufferPool& operator=(const PacketBufferPool&) = delete;

    // As av_new_packet: `size` bytes of payload (not cleared) followed by zeroed padding, in an
    // empty packet. Negative (an FFmpeg error) on failure, the packet then left empty.
    int NewPacket(AVPacket* packet, int size);

private:
    AVBufferPool* m_pool = nullptr;
    int m_bufferSize = 0;
};
