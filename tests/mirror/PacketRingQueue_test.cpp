/*
 * Checks a bounded packet queue shared between threads: order, moved ownership, timed waits,
 * wake-ups and clearing. Packets are tagged by Fill(), so a popped one can be recognised by its
 * pts and bytes. The threaded tests use BlockedThread to be sure that the other thread is already
 * waiting before they act on the queue, and they join it before reading what it stored.
 */
#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketRingQueue.h"

#include "tests/support/BlockedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Owns one AVPacket; av_packet_free() also drops a payload still attached, so a test that ends
// early leaks nothing.
struct PacketPtr
{
    AVPacket* p = av_packet_alloc();
    ~PacketPtr() { av_packet_free(&p); }
};

// Gives the packet a new payload in which byte i is tag + i. The packet must be empty on entry,
// since av_new_packet() does not release an old payload. A failed ASSERT leaves just this
// function, not the test.
void Fill(AVPacket* packet, int tag, int size = 16)
{
    ASSERT_EQ(av_new_packet(packet, size), 0);
    for (int i = 0; i < size; ++i)
        packet->data[i] = static_cast<uint8_t>(tag + i);
    packet->pts = tag;
}

long long ElapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}
} // namespace

TEST(PacketRingQueue, KeepsOrderAcrossTheWrapAndMovesReferences)
{
    // Ten push and pop pairs go through three slots, so the positions wrap around several times.
    PacketRingQueue queue(3);
    PacketPtr in, out;
    int nextIn = 0, nextOut = 0;
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 2; ++i)
        {
            Fill(in.p, nextIn++);
            // Noted before the push, which leaves the caller's packet empty.
            const uint8_t* buffer = in.p->data;
            ASSERT_TRUE(queue.Push(in.p, 0));
            EXPECT_EQ(in.p->data, nullptr);
            EXPECT_EQ(in.p->size, 0);
            ASSERT_TRUE(queue.Pop(out.p, 0));
            EXPECT_EQ(out.p->data, buffer) << "the payload is moved, not copied";
            EXPECT_EQ(out.p->pts, nextOut);
            EXPECT_EQ(out.p->data[3], static_cast<uint8_t>(nextOut + 3));
            ++nextOut;
            av_packet_unref(out.p);
        }
    }
    EXPECT_EQ(queue.Count(), 0);
}

TEST(PacketRingQueue, FullQueueRefusesAtOnceOrAfterItsWait)
{
    PacketRingQueue queue(3);
    PacketPtr p;
    for (int i = 0; i < 3; ++i)
    {
        Fill(p.p, i);
        ASSERT_TRUE(queue.Push(p.p, 0));
    }
    Fill(p.p, 3);
    auto start = Clock::now();
    EXPECT_FALSE(queue.Push(p.p, 0));
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_NE(p.p->data, nullptr) << "a refused packet stays with the caller";

    start = Clock::now();
    EXPECT_FALSE(queue.Push(p.p, 10));
    const long long waited = ElapsedMs(start);
    // ElapsedMs() cuts off fractions, so a wait measured as 9.9 ms reads as 9.
    EXPECT_GE(waited, 9);
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(queue.Count(), 3);
}

TEST(PacketRingQueue, WaitingPushSucceedsWhenAPopMakesRoom)
{
    PacketRingQueue queue(3);
    PacketPtr p, out;
    for (int i = 0; i < 3; ++i)
    {
        Fill(p.p, i);
        ASSERT_TRUE(queue.Push(p.p, 0));
    }
    std::atomic<bool> pushed{false};
    vnsm_test::BlockedThread waiter;
    std::thread producer(
        [&]
        {
            PacketPtr extra;
            Fill(extra.p, 3);
            // Called right before the push, so that the wait seen by WaitUntilBlocked() is the one
            // on the full queue.
            waiter.Enter();
            pushed = queue.Push(extra.p, 60000);
        });
    // The producer waits on the full queue before the pop makes room, and the pop wakes it
    // long before its own time limit.
    ASSERT_TRUE(waiter.WaitUntilBlocked());
    EXPECT_FALSE(pushed);
    const auto popped = Clock::now();
    ASSERT_TRUE(queue.Pop(out.p, 0));
    producer.join();
    EXPECT_TRUE(pushed);
    // Without a wake-up the producer would sleep for its full 60 seconds, well past this bound.
    EXPECT_LT(ElapsedMs(popped), 30000) << "a pop must wake the waiting producer";
    EXPECT_EQ(queue.Count(), 3);
}

TEST(PacketRingQueue, EmptyPopLeavesTheCallersPacketAlone)
{
    PacketRingQueue queue(30);
    PacketPtr p;
    Fill(p.p, 42);
    const uint8_t* before = p.p->data;
    EXPECT_FALSE(queue.Pop(p.p, 0));
    EXPECT_EQ(p.p->data, before);
    EXPECT_EQ(p.p->pts, 42);

    const auto start = Clock::now();
    av_packet_unref(p.p);
    EXPECT_FALSE(queue.Pop(p.p, 10));
    EXPECT_GE(ElapsedMs(start), 9);
}

TEST(PacketRingQueue, WaitingPopGetsAPacketPushedByAnotherThread)
{
    PacketRingQueue queue(3);
    PacketPtr out;
    std::thread producer(
        [&]
        {
            PacketPtr p;
            Fill(p.p, 7);
            queue.Push(p.p, 0);
        });
    const auto start = Clock::now();
    // The push may come before or during this pop; either way the packet must arrive well before
    // the 10 second limit.
    EXPECT_TRUE(queue.Pop(out.p, 10000));
    EXPECT_LT(ElapsedMs(start), 5000);
    producer.join();
    EXPECT_EQ(out.p->pts, 7);
}

// A pump's untimed pop: it sleeps until a packet comes or its stop flag is set and the waiters
// woken; a stop wins over a queued packet.
TEST(PacketRingQueue, PopUnlessStoppedWaitsForAPacketOrTheStop)
{
    struct Case
    {
        const char* name;
        bool push;
        bool stop;
        bool popped;
    };
    const Case cases[] = {
        {"a packet ends the wait", true, false, true},
        {"a stop ends the wait", false, true, false},
        {"a stop set with a packet queued", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PacketRingQueue queue(3);
        std::atomic<bool> stop{false};
        PacketPtr out;
        vnsm_test::BlockedThread waiter;
        bool popped = false;
        std::thread pump(
            [&]
            {
                waiter.Enter();
                popped = queue.PopUnlessStopped(out.p, stop);
            });
        // In each case the pump first sleeps on an empty queue; the stop or the packet comes after
        // that.
        ASSERT_TRUE(waiter.WaitUntilBlocked());
        if (c.stop)
        {
            stop = true;
            // With a packet to follow, the wake-up is left to Push(). The flag is set first, so
            // the pump finds both the stop and the packet when it wakes.
            if (!c.push)
                queue.WakeWaiters();
        }
        if (c.push)
        {
            PacketPtr p;
            Fill(p.p, 9);
            ASSERT_TRUE(queue.Push(p.p, 0));
        }
        pump.join();
        EXPECT_EQ(popped, c.popped);
        // After a stop the packet is untouched and still has the unset pts from av_packet_alloc().
        EXPECT_EQ(out.p->pts, c.popped ? 9 : AV_NOPTS_VALUE);
        // A packet that lost to the stop stays queued and is not dropped.
        EXPECT_EQ(queue.Count(), c.push && !c.popped ? 1 : 0);
    }
}

TEST(PacketRingQueue, ClearDropsEverything)
{
    PacketRingQueue queue(3);
    PacketPtr p;
    for (int i = 0; i < 3; ++i)
    {
        Fill(p.p, i);
        ASSERT_TRUE(queue.Push(p.p, 0));
    }
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Pop(p.p, 0));
    // Three more pushes without a wait show that Clear() freed each slot, and the pop must then
    // give 10, not an old packet.
    for (int i = 10; i < 13; ++i)
    {
        Fill(p.p, i);
        ASSERT_TRUE(queue.Push(p.p, 0));
    }
    ASSERT_TRUE(queue.Pop(p.p, 0));
    EXPECT_EQ(p.p->pts, 10);
}
