/*
 * Checks a cache that holds only the newest decoded picture for a render thread. Push shares the
 * decoder's buffers instead of copying pixels and replaces a picture nobody has taken; TakeFrame
 * hands the picture over once and then has nothing until the next push. Both work only between
 * Open and Close. The tests draw a number into each picture and read it back, which shows which
 * picture arrived.
 */
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "tests/support/FrameNumberPicture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct FramePtr
{
    AVFrame* f = av_frame_alloc();
    ~FramePtr() { av_frame_free(&f); }
};

// Releases the old buffers first, so one frame can serve for many pictures while the cache still
// holds an earlier one through its own reference.
void Picture(AVFrame* frame, int number)
{
    av_frame_unref(frame);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 160;
    frame->height = 96;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    ASSERT_TRUE(TestMedia::DrawNumberedPicture(frame, number));
}

// Takes a picture and returns its number; -2 when there was none.
int Take(FrameSinkVideoCache& cache)
{
    // The taken frame belongs to the caller, who has to free it.
    AVFrame* f = cache.TakeFrame();
    if (!f)
        return -2;
    const int n = TestMedia::ReadPictureNumber(f);
    av_frame_free(&f);
    return n;
}
} // namespace

TEST(FrameSinkVideoCache, EachPictureOnceAndTheNewestWins)
{
    // Each step pushes the listed pictures, then takes once.
    struct Step
    {
        std::vector<int> push;
        int wantTaken; // -2: nothing
    };
    // After 2 and 3 are pushed the take gives 3, and the empty step that follows gives nothing: 2
    // was dropped, not queued behind it.
    const Step steps[] = {
        {{}, -2}, {{1}, 1}, {{}, -2}, {{2, 3}, 3}, {{}, -2}, {{4}, 4}, {{5, 6, 7}, 7},
    };
    FrameSinkVideoCache cache;
    ASSERT_TRUE(cache.Open(nullptr));
    FramePtr frame;
    for (const Step& s : steps)
    {
        for (int n : s.push)
        {
            Picture(frame.f, n);
            EXPECT_TRUE(cache.Push(frame.f));
        }
        EXPECT_EQ(Take(cache), s.wantTaken);
    }
    cache.Close();
}

TEST(FrameSinkVideoCache, SharesThePixelsAndKeepsThemAliveForTheTaker)
{
    FrameSinkVideoCache cache;
    ASSERT_TRUE(cache.Open(nullptr));
    FramePtr frame;
    Picture(frame.f, 9);
    ASSERT_TRUE(cache.Push(frame.f));
    EXPECT_NE(frame.f->buf[0], nullptr) << "the pusher keeps its own frame";
    // The address is kept because equal contents would not tell a shared buffer from a copied one.
    const uint8_t* pixels = frame.f->data[0];
    av_frame_unref(frame.f); // the decoder reuses its frame at once
    AVFrame* taken = cache.TakeFrame();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->data[0], pixels) << "no pixel copy";
    cache.Close(); // the render thread may still hold a picture when the window closes
    EXPECT_EQ(TestMedia::ReadPictureNumber(taken), 9);
    av_frame_free(&taken);
}

TEST(FrameSinkVideoCache, RefusesWhileNotOpen)
{
    FrameSinkVideoCache cache;
    FramePtr frame;
    Picture(frame.f, 1);
    EXPECT_FALSE(cache.Push(frame.f));
    EXPECT_EQ(cache.TakeFrame(), nullptr);
    ASSERT_TRUE(cache.Open(nullptr));
    EXPECT_TRUE(cache.Push(frame.f));
    cache.Close();
    EXPECT_FALSE(cache.Push(frame.f));
    // The picture pushed before Close was never taken, so this also shows that closing discards
    // it.
    EXPECT_EQ(cache.TakeFrame(), nullptr);
}

TEST(FrameSinkVideoCache, RenderThreadSeesRisingNumbersOnly)
{
    FrameSinkVideoCache cache;
    ASSERT_TRUE(cache.Open(nullptr));
    constexpr int kPictures = 300;
    std::atomic<bool> done{false};
    std::vector<int> seen;
    std::thread render(
        [&]
        {
            for (;;)
            {
                // The flag is read before the take. Read afterwards, it could turn true just after
                // an empty take, with the last picture pushed in between, and the loop would end
                // without it.
                const bool last = done.load();
                const int n = Take(cache);
                if (n != -2)
                    seen.push_back(n);
                if (last)
                    break;
            }
        });
    FramePtr frame;
    for (int i = 0; i < kPictures; ++i)
    {
        Picture(frame.f, i);
        cache.Push(frame.f);
    }
    // Set only after the last push, so a render pass that sees it is sure to find that picture if
    // it was not taken already.
    done = true;
    render.join();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kPictures - 1) << "the last picture is not lost";
    // Gaps are allowed, since a slow render thread misses pictures; only repeats and steps back
    // fail. The list needs no lock because the thread has been joined.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1], seen[i]) << "no picture twice, none out of order";
    cache.Close();
}
