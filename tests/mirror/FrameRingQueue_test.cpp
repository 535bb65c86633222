/*
 * Checks a bounded queue of frames that passes audio from one producer to one consumer. Push takes
 * over the caller's buffers, or refuses and leaves them alone; Peek shows the oldest frame in
 * place and Pop gives its slot back. The tests follow the count and the summed playing time
 * through these calls. They also pin down how reserved slots let a consumer go on reading a frame
 * it has already popped, first in one thread and then across two.
 */
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameRingQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct FramePtr
{
    AVFrame* f = av_frame_alloc();
    ~FramePtr() { av_frame_free(&f); }
};

// An S16 stereo audio frame whose first sample holds `tag`.
void AudioFrame(AVFrame* frame, int tag, int samples = 1024, int rate = 48000)
{
    // av_frame_get_buffer expects a frame without buffers, so whatever a refused push left behind
    // is released first.
    av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, 2);
    // A fatal assertion needs a void function and returns only from this helper; the calling test
    // carries on.
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    reinterpret_cast<int16_t*>(frame->data[0])[0] = static_cast<int16_t>(tag);
}

int Tag(const AVFrame* frame)
{
    return reinterpret_cast<const int16_t*>(frame->data[0])[0];
}
} // namespace

TEST(FrameRingQueue, ReserveKeepsSlotsFree)
{
    struct Case
    {
        int capacity, reserve, accepted;
    };
    // The number accepted is capacity less reserve: 100 - 1 = 99, and with no reserve all 10 slots
    // can be used.
    for (const Case c : {Case{100, 1, 99}, Case{10, 0, 10}, Case{4, 1, 3}})
    {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.reserve);
        FrameRingQueue queue(c.capacity, c.reserve);
        FramePtr frame;
        for (int i = 0; i < c.accepted; ++i)
        {
            AudioFrame(frame.f, i);
            ASSERT_TRUE(queue.Push(frame.f, 0)) << i;
            EXPECT_EQ(frame.f->buf[0], nullptr) << "the caller's frame is left empty";
        }
        AudioFrame(frame.f, 999);
        EXPECT_FALSE(queue.Push(frame.f, 0));
        // Nothing pops meanwhile, so a push with a nonzero wait is refused too.
        EXPECT_FALSE(queue.Push(frame.f, 5));
        EXPECT_NE(frame.f->buf[0], nullptr) << "a refused frame stays with the caller";
        EXPECT_EQ(queue.Count(), c.accepted);
    }
}

TEST(FrameRingQueue, KeepsTheQueuedPlayingTime)
{
    FrameRingQueue queue(100, 1);
    FramePtr frame;
    for (int i = 0; i < 10; ++i)
    {
        AudioFrame(frame.f, i);
        ASSERT_TRUE(queue.Push(frame.f, 0));
    }
    // Each frame is rounded to whole microseconds before it is added: 1024 samples at 48000 Hz
    // give 21333, and ten of them 213330, not the 213333 of a single sum.
    EXPECT_EQ(queue.Duration(), 213330);
    queue.Pop();
    EXPECT_EQ(queue.Duration(), 191997);

    AudioFrame(frame.f, 0, 1024, 44100);
    ASSERT_TRUE(queue.Push(frame.f, 0));
    // 1024 samples at 44100 Hz last 23219.95 us, which counts as 23220, so the rounding is to
    // nearest and uses each frame's own rate.
    EXPECT_EQ(queue.Duration(), 191997 + 23220);

    // A picture has no samples and adds nothing.
    frame.f->format = AV_PIX_FMT_YUV420P;
    frame.f->width = 16;
    frame.f->height = 16;
    ASSERT_EQ(av_frame_get_buffer(frame.f, 0), 0);
    ASSERT_TRUE(queue.Push(frame.f, 0));
    EXPECT_EQ(queue.Duration(), 191997 + 23220);
}

TEST(FrameRingQueue, PopAndClearOnEmptyAndFullQueues)
{
    FrameRingQueue queue(10, 0);
    // Popping an empty queue must not drive the count or the duration below zero.
    queue.Pop();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.Duration(), 0);
    EXPECT_EQ(queue.Peek(), nullptr);

    FramePtr frame;
    for (int i = 0; i < 5; ++i)
    {
        AudioFrame(frame.f, i);
        ASSERT_TRUE(queue.Push(frame.f, 0));
    }
    ASSERT_NE(queue.Peek(), nullptr);
    EXPECT_EQ(Tag(queue.Peek()), 0);
    EXPECT_EQ(Tag(queue.Peek()), 0) << "peek leaves the frame queued";
    queue.Clear();
    EXPECT_EQ(queue.Duration(), 0);
    EXPECT_EQ(queue.Peek(), nullptr);
    EXPECT_EQ(queue.Count(), 0);
    AudioFrame(frame.f, 77);
    ASSERT_TRUE(queue.Push(frame.f, 0));
    EXPECT_EQ(Tag(queue.Peek()), 77);
}

TEST(FrameRingQueue, PoppedFrameStaysReadableOnlyWithAReserve)
{
    struct Case
    {
        int reserve;
        bool popKeepsData;
    };
    for (const Case c : {Case{1, true}, Case{0, false}})
    {
        SCOPED_TRACE(c.reserve);
        const int capacity = 3;
        FrameRingQueue queue(capacity, c.reserve);
        FramePtr frame;
        // Fills the queue to its limit: two frames with a reserve of 1, three without.
        for (int i = 0; i < capacity - c.reserve; ++i)
        {
            AudioFrame(frame.f, i);
            ASSERT_TRUE(queue.Push(frame.f, 0));
        }
        AVFrame* popped = queue.Peek();
        ASSERT_NE(popped, nullptr);
        queue.Pop();
        // The producer fills the queue again while the consumer still reads the popped frame.
        AudioFrame(frame.f, 100);
        // With a reserve the new frame goes into the spare slot and the popped one still reads 0.
        // Without it the only free slot is the one just popped, so tag 100 replaces what the
        // pointer shows.
        ASSERT_TRUE(queue.Push(frame.f, 0));
        EXPECT_EQ(Tag(popped) == 0, c.popKeepsData);
    }
}

TEST(FrameRingQueue, ProducerAndConsumerThreadsKeepOrder)
{
    // At most seven frames fit, so 400 of them make the ring wrap many times and the producer meet
    // a full queue.
    FrameRingQueue queue(8, 1);
    constexpr int kFrames = 400;
    std::thread producer(
        [&]
        {
            FramePtr frame;
            for (int i = 0; i < kFrames; ++i)
            {
                AudioFrame(frame.f, i, 64);
                // A refused frame stays intact, so the same one is offered again until it fits and
                // no number is skipped.
                while (!queue.Push(frame.f, 10))
                {
                }
            }
        });
    std::vector<int> seen;
    while (static_cast<int>(seen.size()) < kFrames)
    {
        AVFrame* f = queue.Peek();
        if (!f)
        {
            std::this_thread::yield();
            continue;
        }
        // Popping before reading is sound only because of the reserve of 1: the producer cannot
        // reach this slot until the next pop.
        queue.Pop();
        seen.push_back(Tag(f)); // read in place after the pop, as the sound output does
    }
    producer.join();
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(seen[i], i);
    // Each pop must subtract exactly what its push added, or rounding errors would remain here
    // after 400 frames.
    EXPECT_EQ(queue.Duration(), 0);
}
