/*
 * Pushes hand-made FFmpeg frames into the picture and sound sinks of a MediaCache, hands it paint
 * bitmaps, and checks what its getters return. Pictures and sound carry a known fill byte or pts,
 * so a reader can tell which push a frame came from. Frames the getters return belong to the
 * caller, and a small owner type frees them. The last case runs pushers, readers and a painter at
 * once, and ends them through a flag set after both pushers are joined.
 */
#include "mirror/media/FFmpeg.h"
#include "mirror/record/MediaCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Owns one AVFrame. A getter's null result may be wrapped too, as av_frame_free accepts it.
// Copying is deleted because two owners would free the same frame twice.
struct Frame
{
    // The constructor that takes a frame replaces this initializer, so no spare frame is allocated
    // and lost.
    AVFrame* f = av_frame_alloc();
    Frame() = default;
    explicit Frame(AVFrame* taken) : f(taken) {}
    ~Frame() { av_frame_free(&f); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

// Returns void because ASSERT_EQ needs it; a failed allocation leaves this helper, not the calling
// test.
void Picture(AVFrame* frame, int width, int height, AVPixelFormat format, uint8_t fill)
{
    // Must come first: it releases the old buffers, which av_frame_get_buffer would otherwise
    // overwrite and leak, and it resets the fields set below.
    av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    // Fills whole buffers, row padding included, so any byte of any plane identifies the picture.
    for (int p = 0; p < AV_NUM_DATA_POINTERS && frame->buf[p]; ++p)
        memset(frame->buf[p]->data, fill, frame->buf[p]->size);
}

// Makes 20 ms of stereo sound (960 samples at 48000 Hz). The samples are left unset; the tests
// tell frames apart by pts.
void Sound(AVFrame* frame, int64_t pts)
{
    av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 48000;
    frame->nb_samples = 960;
    av_channel_layout_default(&frame->ch_layout, 2);
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    frame->pts = pts;
}

// Expects four packed bytes per pixel. Rows are stepped by linesize, and the padding after width *
// 4 bytes is not looked at.
bool AllZero(const AVFrame* f)
{
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width * 4; ++x)
            if (f->data[0][y * f->linesize[0] + x] != 0)
                return false;
    return true;
}
} // namespace

TEST(MediaCache, LatestPicturePassesThroughUnchanged)
{
    MediaCache cache;
    ASSERT_EQ(cache.Init(), 0);
    FrameSinkBase* sink = cache.GetVideoSink();
    EXPECT_TRUE(sink->Open(nullptr));
    EXPECT_EQ(cache.GetVideoFrame(), nullptr) << "no picture decoded yet";

    // The phone rotates: size and format change and reach the reader as they are.
    struct Step
    {
        int w, h;
        AVPixelFormat fmt;
    };
    const Step steps[] = {{320, 180, AV_PIX_FMT_YUV420P}, {180, 320, AV_PIX_FMT_YUV420P}, {64, 48, AV_PIX_FMT_NV12}};
    Frame decoded;
    for (const Step& s : steps)
    {
        Picture(decoded.f, s.w, s.h, s.fmt, 7);
        EXPECT_TRUE(sink->Push(decoded.f));
        // Taken before the unref, which clears the frame's data pointers. The same address coming
        // back later shows that the cache kept its own reference to the buffer.
        const uint8_t* pixels = decoded.f->data[0];
        av_frame_unref(decoded.f); // the decoder reuses its frame at once
        Frame got(cache.GetVideoFrame());
        ASSERT_NE(got.f, nullptr);
        EXPECT_EQ(got.f->width, s.w);
        EXPECT_EQ(got.f->height, s.h);
        EXPECT_EQ(got.f->format, s.fmt);
        EXPECT_EQ(got.f->data[0], pixels) << "a reference, not a copy";
    }
    sink->Close();
}

TEST(MediaCache, PaintLayer)
{
    MediaCache cache;
    EXPECT_EQ(cache.GetPaintFrame(), nullptr) << "no layer before Init";
    ASSERT_EQ(cache.Init(), 0);
    {
        Frame layer(cache.GetPaintFrame());
        ASSERT_NE(layer.f, nullptr);
        EXPECT_EQ(layer.f->width, 100);
        EXPECT_EQ(layer.f->height, 100);
        EXPECT_EQ(layer.f->format, AV_PIX_FMT_BGRA);
        EXPECT_TRUE(AllZero(layer.f)) << "fully transparent";
    }

    // Odd width: rows are packed in the bitmap and padded in the frame.
    const int w = 37, h = 5;
    // Rows are 37 * 4 = 148 bytes. With the pattern below they start with 1, 13, 25, 37 and 49, so
    // a row copied from the wrong offset does not match.
    std::vector<uint8_t> bits(w * h * 4);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<uint8_t>(i * 7 + 1);
    cache.SetPaintFrame({w, h, bits.data()});
    Frame held(cache.GetPaintFrame()); // a worker blending it while the user clears the board
    ASSERT_NE(held.f, nullptr);
    ASSERT_EQ(held.f->width, w);
    ASSERT_EQ(held.f->height, h);
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(memcmp(held.f->data[0] + y * held.f->linesize[0], bits.data() + y * w * 4, w * 4), 0) << y;

    // Bad bitmaps leave the layer as it is.
    cache.SetPaintFrame({0, 10, bits.data()});
    cache.SetPaintFrame({10, 10, nullptr});
    {
        Frame same(cache.GetPaintFrame());
        EXPECT_EQ(same.f->width, w);
    }

    // Runs while held still refers to the drawn layer, so the cleared pixels have to be in another
    // buffer.
    cache.ClearPaintFrame();
    Frame cleared(cache.GetPaintFrame());
    ASSERT_NE(cleared.f, nullptr);
    EXPECT_EQ(cleared.f->width, w) << "the size stays";
    EXPECT_EQ(cleared.f->height, h);
    EXPECT_TRUE(AllZero(cleared.f));
    EXPECT_EQ(memcmp(held.f->data[0], bits.data(), w * 4), 0) << "a held layer is not written under its reader";

    // Also sets held.f to null, so the destructor has nothing left to free.
    av_frame_free(&held.f);
    cache.ClearPaintFrame(); // only the cache holds it now: cleared in place
    Frame again(cache.GetPaintFrame());
    EXPECT_TRUE(AllZero(again.f));
}

// The recorder lays the layer over a picture only when something is drawn on it.
TEST(MediaCache, TheLayerCountsAsDrawnOnlyWithAVisiblePixel)
{
    MediaCache cache;
    ASSERT_EQ(cache.Init(), 0);
    std::vector<uint8_t> clear(8 * 4 * 4, 0);
    std::vector<uint8_t> colourOnly(clear.size(), 0xff);
    // Alpha is the fourth byte of a BGRA pixel: indices 3, 7 and so on up to 127.
    for (size_t i = 3; i < colourOnly.size(); i += 4)
        colourOnly[i] = 0; // colour without alpha shows nothing
    std::vector<uint8_t> onePixel = clear;
    // Alpha 1 at index 127 is the faintest visible pixel in the last place a scan reaches.
    onePixel[onePixel.size() - 1] = 1; // the last pixel's alpha
    // The steps share one cache and run in order: the bad bitmap counts as drawn only because the
    // step before it drew a pixel.
    const struct
    {
        const char* step;
        std::function<void()> act;
        bool drawn;
    } steps[] = {
        {"after Init", [] {}, false},
        {"a transparent bitmap", [&] { cache.SetPaintFrame({8, 4, clear.data()}); }, false},
        {"colour without alpha", [&] { cache.SetPaintFrame({8, 4, colourOnly.data()}); }, false},
        {"one visible pixel", [&] { cache.SetPaintFrame({8, 4, onePixel.data()}); }, true},
        {"a bad bitmap keeps the layer", [&] { cache.SetPaintFrame({0, 4, clear.data()}); }, true},
        {"cleared", [&] { cache.ClearPaintFrame(); }, false},
        {"drawn again", [&] { cache.SetPaintFrame({8, 4, onePixel.data()}); }, true},
        {"Init again", [&] { ASSERT_EQ(cache.Init(), 0); }, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.step);
        step.act();
        Frame drawn(cache.GetDrawnPaintFrame());
        EXPECT_EQ(drawn.f != nullptr, step.drawn);
        Frame layer(cache.GetPaintFrame());
        EXPECT_NE(layer.f, nullptr) << "the layer itself is always there";
    }
}

TEST(MediaCache, AudioQueueKeepsTheFirstTenAndNeverWaits)
{
    MediaCache cache;
    FrameSinkBase* sink = cache.GetAudioSink();
    EXPECT_TRUE(sink->Open(nullptr));
    Frame pcm;
    Sound(pcm.f, 99);
    EXPECT_TRUE(sink->Push(pcm.f));
    EXPECT_EQ(cache.GetAudioFrame(), nullptr) << "nothing is cached before Init";

    ASSERT_EQ(cache.Init(), 0);
    // Pushes pts 0 to 11; the queue holds ten, so 0 to 9 stay and 10 and 11 are dropped.
    for (int i = 0; i < 12; ++i)
    {
        Sound(pcm.f, i);
        EXPECT_TRUE(sink->Push(pcm.f)) << "a full queue still answers true";
        EXPECT_NE(pcm.f->buf[0], nullptr) << "the decoder's frame is left alone";
    }
    for (int i = 0; i < 10; ++i)
    {
        Frame got(cache.GetAudioFrame());
        ASSERT_NE(got.f, nullptr) << i;
        EXPECT_EQ(got.f->pts, i) << "the newest frames were dropped";
        EXPECT_EQ(got.f->nb_samples, 960);
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(cache.GetAudioFrame(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "an empty get does not wait";

    // Room again: the next frame is kept; after StopAudioCache nothing is, until Init.
    Sound(pcm.f, 20);
    sink->Push(pcm.f);
    // Stops new frames from being queued but keeps those already there: 20 can still be read, 21
    // never gets in.
    cache.StopAudioCache();
    Sound(pcm.f, 21);
    sink->Push(pcm.f);
    Frame kept(cache.GetAudioFrame());
    ASSERT_NE(kept.f, nullptr);
    EXPECT_EQ(kept.f->pts, 20);
    EXPECT_EQ(cache.GetAudioFrame(), nullptr);
    sink->Close();
}

TEST(MediaCache, PushersAndReadersOnTheirOwnThreads)
{
    MediaCache cache;
    ASSERT_EQ(cache.Init(), 0);
    constexpr int kPictures = 300;
    std::atomic<bool> done{false};
    std::atomic<int> audioTaken{0};
    std::thread video([&] {
        Frame f;
        for (int i = 0; i < kPictures; ++i)
        {
            // Widths alternate between 64 and 80, so buffers of different sizes follow each other.
            // The fill byte wraps at 256: picture 256 is filled with 0, and the reader casts pts
            // the same way.
            Picture(f.f, 64 + (i % 2) * 16, 48, AV_PIX_FMT_YUV420P, static_cast<uint8_t>(i));
            f.f->pts = i;
            cache.GetVideoSink()->Push(f.f);
        }
    });
    std::thread audio([&] {
        Frame f;
        for (int i = 0; i < kPictures; ++i)
        {
            Sound(f.f, i);
            cache.GetAudioSink()->Push(f.f);
        }
    });
    std::thread audioReader([&] {
        int64_t lastPts = -1;
        for (;;)
        {
            // Read before the get. Were it read after an empty get, frames pushed in between could
            // be left in the queue when the loop ends.
            const bool finished = done.load(); // set once every frame was pushed: drain and end
            AVFrame* got = cache.GetAudioFrame();
            if (!got)
            {
                if (finished)
                    break;
                std::this_thread::yield();
                continue;
            }
            // Strictly rising but not consecutive: a full queue drops frames, which leaves gaps.
            EXPECT_GT(got->pts, lastPts) << "frames come out in order";
            lastPts = got->pts;
            ++audioTaken;
            av_frame_free(&got);
        }
    });
    std::thread ui([&] {
        std::vector<uint8_t> bits(20 * 10 * 4, 0x80);
        while (!done.load())
        {
            cache.SetPaintFrame({20, 10, bits.data()});
            cache.ClearPaintFrame();
        }
    });
    int64_t lastPicture = -1;
    // Ends because the cache keeps handing out its latest picture, so 299 can still be read after
    // the pusher has finished.
    while (lastPicture < kPictures - 1)
    {
        Frame pic(cache.GetVideoFrame());
        Frame paint(cache.GetPaintFrame());
        ASSERT_NE(paint.f, nullptr);
        if (!pic.f)
            continue;
        // Equal is allowed, as this loop may read the same picture several times before the next
        // push.
        EXPECT_GE(pic.f->pts, lastPicture) << "the picture never goes back";
        EXPECT_EQ(pic.f->data[0][0], static_cast<uint8_t>(pic.f->pts)) << "its pixels stay valid";
        lastPicture = pic.f->pts;
    }
    video.join();
    audio.join();
    // Set after both pushers are joined, so the audio reader cannot take a pause in pushing for
    // the end. It also stops the painter.
    done = true;
    audioReader.join();
    ui.join();
    // How many frames are dropped depends on thread timing, so no exact count can be expected.
    EXPECT_GT(audioTaken.load(), 0);
}
