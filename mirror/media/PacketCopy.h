#pragma once
// Free helpers for the iPhone receivers, whose libraries hand over bytes they keep: the bytes
// are copied into a packet and queued for the stream's pump.
#include <atomic>
#include <cstdint>

struct AVPacket;
class PacketRingQueue;

// A packet holding a copy of the bytes; null when there are none or FFmpeg cannot allocate.
AVPacket* CopyPacket(const std::uint8_t* data, int length);
// Queues a copy; while the queue is full the caller's thread waits, until `stop` is set.
void QueueCopyUntilStop(PacketRingQueue& queue, const std::uint8_t* data, int length,
                        const std::atomic<bool>& stop);
// Queues a copy stamped with `pts`; a queue still full after 10 ms drops it.
void QueueCopyOrDrop(PacketRingQueue& queue, const std::uint8_t* data, int length, std::int64_t pts);
