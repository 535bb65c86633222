#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketBufferPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct PacketPtr
{
    AVPacket* p = av_packet_alloc();
    ~PacketPtr() { av_packet_free(&p); }
};

void Fill(AVPacket* packet, int tag)
{
    for (int i = 0; i < packet->size; ++i)
        packet->data[i] = static_cast<uint8_t>(tag + i);
}

bool Holds(const AVPacket* packet, int tag, int size)
{
    if (packet->size != size)
        return false;
    for (int i = 0; i < size; ++i)
        if (packet->data[i] != static_cast<uint8_t>(tag + i))
            return false;
    return true;
}

bool PaddingIsZero(const AVPacket* packet)
{
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i)
        if (packet->data[packet->size + i] != 0)
            return false;
    return true;
}
} // namespace

// Packets a sink still holds keep their bytes while the stream goes on, through the sizes that
// make the pool start over (a larger packet) and past the size it hands out alone.
TEST(PacketBufferPool, HeldPacketsKeepTheirBytesWhileLaterOnesComeAndGo)
{
    const std::vector<int> sizes = {100, 100, 5000, 3000, 70000, 10, 0, 3 << 20, 200, 70000};
    auto pool = std::make_unique<PacketBufferPool>();
    std::vector<std::unique_ptr<PacketPtr>> held;
    PacketPtr passing;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        const int tag = static_cast<int>(i) * 37;
        SCOPED_TRACE(sizes[i]);
        // As the pump does: one packet taken, filled, passed on and let go...
        ASSERT_EQ(pool->NewPacket(passing.p, sizes[i]), 0);
        passing.p->pts = 5;
        Fill(passing.p, tag + 1);
        EXPECT_TRUE(PaddingIsZero(passing.p));
        av_packet_unref(passing.p);
        // ...while a sink keeps a reference to another.
        auto keep = std::make_unique<PacketPtr>();
        ASSERT_EQ(pool->NewPacket(keep->p, sizes[i]), 0);
        EXPECT_EQ(keep->p->pts, AV_NOPTS_VALUE);
        EXPECT_EQ(keep->p->flags, 0);
        EXPECT_TRUE(PaddingIsZero(keep->p));
        Fill(keep->p, tag);
        held.push_back(std::move(keep));
    }
    pool.reset(); // the held packets outlive the pool
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(Holds(held[i]->p, static_cast<int>(i) * 37, sizes[i])) << sizes[i];
}

TEST(PacketBufferPool, RefusesANegativeSize)
{
    PacketBufferPool pool;
    PacketPtr packet;
    EXPECT_LT(pool.NewPacket(packet.p, -1), 0);
    EXPECT_EQ(packet.p->buf, nullptr);
}
