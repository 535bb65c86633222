#include "mirror/media/PacketBufferPool.h"

#include <cstring>

namespace
{
constexpr int kSmallestBuffer = 4096;
// Rare larger packets are allocated alone, so the pool never keeps more than a few of these.
constexpr int kLargestBuffer = 1 << 21;
} // namespace

PacketBufferPool::~PacketBufferPool()
{
    av_buffer_pool_uninit(&m_pool); // buffers still out free themselves when released
}

int PacketBufferPool::NewPacket(AVPacket* packet, int size)
{
    if (size < 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return AVERROR(EINVAL);
    const int needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (needed > kLargestBuffer)
    {
        av_packet_unref(packet);
        return av_new_packet(packet, size);
    }
    if (!m_pool || needed > m_bufferSize)
    {
        // A larger packet than any before: a new pool of the next power of two, so a stream
        // settles on one size after its first key pictures.
        int grown = kSmallestBuffer;
        while (grown < needed)
            grown *= 2;
        av_buffer_pool_uninit(&m_pool);
        m_pool = av_buffer_pool_init(static_cast<size_t>(grown), nullptr);
        m_bufferSize = m_pool ? grown : 0;
        if (!m_pool)
            return AVERROR(ENOMEM);
    }
    AVBufferRef* buffer = av_buffer_pool_get(m_pool);
    if (!buffer)
        return AVERROR(ENOMEM);
    av_packet_unref(packet);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = size;
    std::memset(packet->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return 0;
}
