/*
 * Runs a stream over a prepared list of packets and checks what the attached sinks receive and
 * when the end callback fires. RunToEnd drives a whole run: it sets the callback, starts the
 * stream, waits for the end and stops the stream before the caller looks at the results. The
 * recording sinks keep their packets and their open and close counts; in the fan-out test they
 * also write to one shared journal, which gives the order across sinks. Sinks are attached as
 * plain pointers, so they are declared ahead of the stream and outlive it.
 */
#include "mirror/media/FFmpeg.h"
#include "mirror/media/StreamBase.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/PacketListStream.h"
#include "tests/support/RecordingSinks.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

#include <thread>

using namespace TestMedia;

namespace
{
MediaPacket Bytes(std::initializer_list<std::uint8_t> bytes)
{
    MediaPacket p;
    p.data = bytes;
    return p;
}

std::string SinkName(int i)
{
    std::string name(1, 's');
    name += std::to_string(i);
    return name;
}

// Runs the stream until its end callback fired; returns how often it fired.
int RunToEnd(PacketListStream& stream)
{
    // Atomic because the callback can run on another thread than the one that reads the count.
    std::atomic<int> ends{0};
    TestEvent ended;
    stream.SetEndCallback(
        [&]
        {
            ++ends;
            ended.Set();
        });
    stream.Start();
    EXPECT_TRUE(ended.Wait());
    // The count is read only after the stop, so a second firing on the way down would show up as
    // 2.
    stream.Stop();
    // The callback refers to locals of this function, so it must be gone before they are.
    stream.SetEndCallback(nullptr);
    return ends.load();
}
} // namespace

TEST(StreamBase, FanOutAndEndOfPump)
{
    struct Case
    {
        const char* name;
        int sinks;
        int refusingSink; // index of a sink that refuses, -1 none
        int refuseAtPush; // which push it refuses
        int failingOpen;  // index of a sink whose open fails, -1 none
        int packets;
        // A refusal ends the pump only after the packet went to all sinks: refused at push 1, the
        // second one, each sink still has 2 packets. A failed open gives 0.
        int wantPushesPerSink;
    };
    const Case cases[] = {
        {"three sinks, all accept", 3, -1, -1, -1, 4, 4},
        {"second of three refuses the second packet", 3, 1, 1, -1, 4, 2},
        {"first sink refuses the first packet", 2, 0, 0, -1, 4, 1},
        {"a sink fails to open", 3, -1, -1, 1, 4, 0},
        {"transport fails before the first packet", 2, -1, -1, -1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> journal;
        std::vector<std::unique_ptr<RecordingPacketSink>> sinks;
        PacketListStream stream;
        for (int i = 0; i < c.sinks; ++i)
        {
            // Held by pointer so that a sink's address stays valid for the stream while the vector
            // grows.
            sinks.push_back(std::make_unique<RecordingPacketSink>(&journal, SinkName(i)));
            if (i == c.refusingSink)
                sinks.back()->refuseAt = c.refuseAtPush;
            if (i == c.failingOpen)
                sinks.back()->openResult = false;
            stream.AddSink(sinks.back().get());
        }
        for (int p = 0; p < c.packets; ++p)
            stream.Add(Bytes({static_cast<std::uint8_t>(p), 0xAB}));

        EXPECT_EQ(RunToEnd(stream), 1);
        for (const auto& sink : sinks)
        {
            // Holds for the failing open too: the sinks after it are still opened, and the one
            // that failed is closed as well.
            EXPECT_EQ(sink->opens, 1);
            EXPECT_EQ(sink->closes, 1);
            // Must end the test on a mismatch, since the loop below indexes that many packets.
            ASSERT_EQ(static_cast<int>(sink->packets.size()), c.wantPushesPerSink);
            for (int p = 0; p < c.wantPushesPerSink; ++p)
                EXPECT_EQ(sink->packets[p],
                          (std::vector<unsigned char>{static_cast<unsigned char>(p), 0xAB}));
        }
        // Every sink is called for every step in attachment order, also after one refused.
        std::vector<std::string> want;
        for (int i = 0; i < c.sinks; ++i)
            want.push_back(SinkName(i) + ".open");
        for (int p = 0; p < c.wantPushesPerSink; ++p)
            for (int i = 0; i < c.sinks; ++i)
                want.push_back(SinkName(i) + ".push");
        for (int i = 0; i < c.sinks; ++i)
            want.push_back(SinkName(i) + ".close");
        EXPECT_EQ(journal, want);
    }
}

TEST(StreamBase, WithoutSinksThePumpKeepsGoing)
{
    PacketListStream stream;
    for (int p = 0; p < 5; ++p)
        stream.Add(Bytes({1, 2, 3}));
    EXPECT_EQ(RunToEnd(stream), 1);
    EXPECT_EQ(stream.PacketsSent(), 5);
    // With no sinks, opening and pushing succeed; a false here would end the pump as a refusal
    // does.
    EXPECT_TRUE(stream.OpenSinks(nullptr));
    AVPacket* packet = av_packet_alloc();
    EXPECT_TRUE(stream.PushToSinks(packet, nullptr));
    av_packet_free(&packet);
}

TEST(StreamBase, SinkAttachedTwiceReceivesEachPacketOnce)
{
    RecordingPacketSink sink;
    PacketListStream stream;
    stream.AddSink(&sink);
    stream.AddSink(&sink);
    stream.AddSink(nullptr);
    stream.Add(Bytes({7}));
    stream.Add(Bytes({8}));
    EXPECT_EQ(RunToEnd(stream), 1);
    EXPECT_EQ(sink.packets.size(), 2u);
    EXPECT_EQ(sink.opens, 1);
    EXPECT_EQ(sink.closes, 1);

    // The same stream runs a second time; the count staying at 2 shows that the detached sink
    // received nothing more.
    stream.ClearSinks();
    EXPECT_EQ(RunToEnd(stream), 1);
    EXPECT_EQ(sink.packets.size(), 2u);
}

TEST(StreamBase, StopFlagEndsThePumpAndSinksCloseBeforeTheEndCallback)
{
    // A sink that asks the stream to stop while it takes the second packet.
    struct StoppingSink : RecordingPacketSink
    {
        PacketListStream* stream = nullptr;
        bool Push(AVPacket* packet, StreamPacketInfo* info) override
        {
            const bool ok = RecordingPacketSink::Push(packet, info);
            // The base class has recorded the packet by now, so the size counts the one being
            // taken.
            if (packets.size() == 2)
                stream->RequestStop();
            return ok;
        }
    } sink;
    PacketListStream stream;
    sink.stream = &stream;
    stream.AddSink(&sink);
    for (int p = 0; p < 5; ++p)
        stream.Add(Bytes({1}));
    // Copied inside the callback, because a count read after Stop could not tell whether the close
    // came before or after it.
    int closesSeenByCallback = -1;
    TestEvent ended;
    stream.SetEndCallback(
        [&]
        {
            closesSeenByCallback = sink.closes;
            ended.Set();
        });
    stream.Start();
    ASSERT_TRUE(ended.Wait());
    stream.Stop();
    EXPECT_EQ(sink.packets.size(), 2u);
    EXPECT_EQ(closesSeenByCallback, 1);
}

TEST(StreamBase, ReplacingTheEndCallbackWaitsForARunningOne)
{
    PacketListStream stream;
    TestEvent inCallback, release, replaced;
    stream.SetEndCallback(
        [&]
        {
            inCallback.Set();
            release.Wait();
        });
    stream.Start();
    ASSERT_TRUE(inCallback.Wait());
    // The callback runs under the lock that SetEndCallback needs.
    EXPECT_TRUE(stream.EndLockHeld());
    vnsm_test::BlockedThread waiter;
    std::thread replacer(
        [&]
        {
            waiter.Enter();
            stream.SetEndCallback(nullptr);
            replaced.Set();
        });
    // The replacer is seen waiting for the running callback before that callback is let go.
    ASSERT_TRUE(waiter.WaitUntilBlocked());
    EXPECT_FALSE(replaced.IsSet());
    // Must come before the join: the replacer cannot finish while the callback still waits here.
    release.Set();
    EXPECT_TRUE(replaced.Wait());
    replacer.join();
    stream.Stop();
    EXPECT_FALSE(stream.EndLockHeld());
}
