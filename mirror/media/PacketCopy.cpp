/*
 * Copies received bytes into a fresh packet and pushes it to a queue, either retrying until told
 * to stop or giving up after one wait. Both queue helpers return without a report when the copy
 * cannot be made.
 */
#include "mirror/media/PacketCopy.h"

#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketBufferPool.h"
#include "mirror/media/PacketRingQueue.h"
#include "platform/win/DebugOutput.h"

#include <cstring>

AVPacket* CopyPacket(const std::uint8_t* data, int length, PacketBufferPool* pool)
{
    if (!data || length <= 0)
        return nullptr;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return nullptr;
    if ((pool ? pool->NewPacket(packet, length) : av_new_packet(packet, length)) < 0)
    {
        av_packet_free(&packet);
        return nullptr;
    }
    std::memcpy(packet->data, data, static_cast<size_t>(length));
    return packet;
}

void QueueCopyUntilStop(PacketRingQueue& queue, const std::uint8_t* data, int length,
                        const std::atomic<bool>& stop, PacketBufferPool* pool)
{
    AVPacket* packet = CopyPacket(data, length, pool);
    if (!packet)
        return;
    // Each attempt waits at most 10 ms for room, so a stop is noticed soon even if the queue stays
    // full.
    while (!stop)
    {
        if (queue.Push(packet, 10))
            break;
    }
    // A successful push has moved the payload out, so this frees an empty shell; after a stop it
    // frees the payload too.
    av_packet_free(&packet);
}

void QueueCopyOrDrop(PacketRingQueue& queue, const std::uint8_t* data, int length, std::int64_t pts,
                     PacketBufferPool* pool)
{
    AVPacket* packet = CopyPacket(data, length, pool);
    if (!packet)
        return;
    packet->pts = pts;
    if (!queue.Push(packet, 10))
        OutputDebugStringW(L"推送失败"); // never shown: the log's
    av_packet_free(&packet);
}
