#pragma once
// Free helpers for the iPhone receivers, whose libraries hand over bytes they keep: the bytes
// are copied into a packet and queued for the stream's pump.
#include <atomic>
#include <cstdint>

struct AVPacket;
class PacketBufferPool;
class PacketRingQueue;

// A packet holding a copy of the bytes; null when there are none or FFmpeg cannot allocate.
// With a pool (used by one thread at a time) the payload comes from it, so a steady stream
// allocates none per packet.
AVPacket* CopyPacket(const std::uint8_t* data, int length, PacketBufferPool* pool = nullptr);
// Queues a copy; while the queue is full the caller's thread waits, until `stop` is set.
void QueueCopyUntilStop(PacketRingQueue& queue, const std::uint8_t* data, int length,
                        const std::atomic<bool>& stop, PacketBufferPool* pool = nullptr);
// Queues a copy stamped with `pts`; a queue still full after 10 ms drops it.
void QueueCopyOrDrop(PacketRingQueue& queue, const std::uint8_t* data, int length, std::int64_t pts,
                     PacketBufferPool* pool = nullptr);
