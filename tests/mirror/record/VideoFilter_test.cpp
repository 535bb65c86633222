// The recorder's picture filter: the graph text for each orientation, and on a real graph the
// paint layer over the picture, turned and scaled to the recording's size.
#include "mirror/record/VideoFilter.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/RecordFrames.h"

#include <gtest/gtest.h>

#include <algorithm>

// Checks the picture filter in two ways: the graph descriptions are compared as text, and real
// frames are sent through a graph and their pixels read back. The fixture gives the filter its
// output size and format through a codec context, then passes each picture, with or without a
// paint layer, in and takes one frame out. InitOutput() has to come before the first picture. One
// filter serves all pictures of a test, so changes of size, orientation or layer between pictures
// are covered too.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace
{
TEST(VideoFilterText, DescriptionForEachOrientation)
{
    // Each row gives the picture, layer and recording sizes in that order. The layer is first
    // brought to the picture's shape, then both are turned together. In the second row the layer
    // goes counterclockwise onto the landscape picture and the result clockwise into the portrait
    // recording, so the layer's two turns cancel out and it ends upright.
    const struct
    {
        int w, h, pw, ph, ow, oh;
        const char* text;
    } cases[] = {
        {1080, 2340, 1080, 2340, 1080, 2340,
         "[bufferpaint]scale=w=1080:h=2340[rescale];[buffervideo][rescale]overlay=0:0,scale=1080:2340[buffersinkh]"},
        {2340, 1080, 1080, 2340, 1080, 2340,
         "[bufferpaint]transpose=cclock,scale=2340:1080[rescale];[buffervideo][rescale]overlay=0:0,"
         "transpose=clock,scale=1080:2340[buffersinkh]"},
        // A portrait picture with a landscape layer in a landscape recording.
        {1080, 2340, 2340, 1080, 2340, 1080,
         "[bufferpaint]transpose=clock,scale=1080:2340[rescale];[buffervideo][rescale]overlay=0:0,"
         "transpose=cclock,scale=2340:1080[buffersinkh]"},
        // The square initial layer goes with any picture; an odd height is only scaled.
        {1080, 2341, 100, 100, 1080, 2340,
         "[bufferpaint]scale=w=1080:h=2341[rescale];[buffervideo][rescale]overlay=0:0,scale=1080:2340[buffersinkh]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoFilter::BuildDescription(c.w, c.h, c.pw, c.ph, c.ow, c.oh), c.text);
}

// Nothing drawn: no paint source, only the turn and the scale.
TEST(VideoFilterText, DescriptionWithoutAPaintLayer)
{
    // The direction depends on the picture: landscape into portrait turns clockwise, portrait into
    // landscape counterclockwise, the same as with a layer.
    const struct
    {
        int w, h, ow, oh;
        const char* text;
    } cases[] = {
        {1080, 2341, 1080, 2340, "[buffervideo]scale=1080:2340[buffersinkh]"},
        {2340, 1080, 1080, 2340, "[buffervideo]transpose=clock,scale=1080:2340[buffersinkh]"},
        {1080, 2340, 2340, 1080, "[buffervideo]transpose=cclock,scale=2340:1080[buffersinkh]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoFilter::BuildDescription(c.w, c.h, c.ow, c.oh), c.text);
}

class VideoFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestMedia::QuietFFmpegLog();
        // No codec is attached or opened; the context only carries the size and pixel format that
        // Init() is given.
        m_context = avcodec_alloc_context3(nullptr);
        m_out = av_frame_alloc();
    }
    void TearDown() override
    {
        av_frame_free(&m_out);
        avcodec_free_context(&m_context);
    }
    void InitOutput(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P)
    {
        // The fields are filled in before Init(), which gets nothing but this context to learn the
        // output from.
        m_context->width = width;
        m_context->height = height;
        m_context->pix_fmt = format;
        m_filter.Init(m_context);
    }
    // One picture and layer in, the filtered frame out at once.
    void Filter(AVFrame* picture, AVFrame* paint, long long pts)
    {
        // Takes over both frames and frees them after the send. A null paint means nothing is
        // drawn. Picture and layer share one timestamp so that the overlay can pair them and need
        // not wait for a later frame; callers raise it with each picture.
        picture->pts = pts;
        if (paint)
            paint->pts = pts;
        ASSERT_EQ(m_filter.SendFilterFrame(picture, paint), 0);
        av_frame_free(&picture);
        av_frame_free(&paint);
        // The output frame is reused, so the buffers of the previous result are released before a
        // new one is taken.
        av_frame_unref(m_out);
        ASSERT_EQ(m_filter.GetFilterFrame(m_out), 0) << "the overlay gives the frame at once";
        EXPECT_EQ(m_out->pts, pts);
    }
    // Rows are linesize bytes apart, which may be more than the width because of padding, so the
    // width must not be used as the stride.
    int Luma(int x, int y) const { return m_out->data[0][y * m_out->linesize[0] + x]; }

    AVCodecContext* m_context = nullptr;
    VideoFilter m_filter;
    AVFrame* m_out = nullptr;
};

TEST_F(VideoFilterTest, ATurnedPhoneKeepsTheRecordingSize)
{
    InitOutput(1080, 2340);
    EXPECT_EQ(m_filter.GetFilterFrame(m_out), AVERROR(EAGAIN)) << "no graph yet";
    Filter(vnsm_test::MakeYuvPicture(1080, 2340), vnsm_test::MakePaintLayer(1080, 2340), 0);
    EXPECT_EQ(m_out->width, 1080);
    EXPECT_EQ(m_out->height, 2340);
    // The picture turns while the layer stays portrait, so the filter has to cope with a new input
    // size and still deliver 1080 x 2340.
    Filter(vnsm_test::MakeYuvPicture(2340, 1080), vnsm_test::MakePaintLayer(1080, 2340), 1);
    EXPECT_EQ(m_out->width, 1080);
    EXPECT_EQ(m_out->height, 2340);
    EXPECT_EQ(m_out->format, AV_PIX_FMT_YUV420P);
    EXPECT_FALSE(m_filter.GetLastError().HasError());
}

TEST_F(VideoFilterTest, ALandscapePictureIsTurnedClockwiseIntoAPortraitRecording)
{
    InitOutput(108, 234);
    // A bright block in the top left corner of the turned picture.
    AVFrame* picture = vnsm_test::MakeYuvPicture(234, 108, 20);
    // Only the luma plane is changed, as the checks below read nothing else.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            picture->data[0][y * picture->linesize[0] + x] = 235;
    Filter(picture, vnsm_test::MakePaintLayer(108, 234), 0);
    ASSERT_EQ(m_out->width, 108);
    ASSERT_EQ(m_out->height, 234);
    // A clockwise turn moves source pixel (x, y) to (107 - y, x), so the block lands on columns 88
    // to 107 and rows 0 to 19. Output (98, 10) comes from source (10, 9), inside the block; (10,
    // 10) comes from (10, 97) and (98, 224) from (224, 9), both outside it.
    EXPECT_GT(Luma(98, 10), 200) << "a clockwise turn takes the top left to the top right";
    EXPECT_LT(Luma(10, 10), 60);
    EXPECT_LT(Luma(98, 224), 60);
}

TEST_F(VideoFilterTest, TransparentLayerChangesNothingAndAnOpaqueSquareShows)
{
    InitOutput(320, 240);
    // The cache's initial layer: 100 x 100, all zero.
    Filter(vnsm_test::MakeYuvPicture(320, 240, 60), vnsm_test::MakePaintLayer(100, 100), 0);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 7)
            ASSERT_EQ(Luma(x, y), 60) << x << "," << y;

    // A white square over the top left quarter of a 160 x 120 layer covers 160 x 120 pixels.
    Filter(vnsm_test::MakeYuvPicture(320, 240, 60), vnsm_test::MakePaintLayer(160, 120, 0, 0, 80, 255, 255, 255), 1);
    // The layer is half the output size each way, so it is doubled: output (150, 110) shows layer
    // pixel (75, 55), inside the square, and (250, 200) shows (125, 100), outside it.
    EXPECT_GT(Luma(40, 40), 200);
    EXPECT_GT(Luma(150, 110), 200);
    EXPECT_EQ(Luma(250, 200), 60);
}

TEST_F(VideoFilterTest, TheLayerComesAndGoesBetweenPictures)
{
    InitOutput(320, 240);
    const struct
    {
        // The steps add a layer, remove it at the same picture size, turn the picture without one,
        // then add one to the turned picture.
        bool drawn;
        int width, height; // the picture's
    } steps[] = {{false, 320, 240}, {true, 320, 240}, {false, 320, 240}, {false, 240, 320}, {true, 240, 320}};
    // Timestamps keep rising across the steps because they all go through the same filter.
    long long pts = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(::testing::Message() << (step.drawn ? "drawn " : "nothing drawn ") << step.width << "x"
                                          << step.height);
        Filter(vnsm_test::MakeYuvPicture(step.width, step.height, 60),
               step.drawn ? vnsm_test::MakePaintLayer(step.width, step.height, 0, 0, step.width / 2, 255, 255, 255)
                          : nullptr,
               pts++);
        ASSERT_EQ(m_out->width, 320);
        ASSERT_EQ(m_out->height, 240);
        // The square is half the picture's width, so a drawn step must show both extremes: bare
        // picture at 60 and white above 200. Without a layer both extremes must be 60, which also
        // rules out remains of the previous step's square.
        int lowest = 255, highest = 0;
        for (int y = 0; y < 240; y += 4)
            for (int x = 0; x < 320; x += 4)
            {
                lowest = std::min(lowest, Luma(x, y));
                highest = std::max(highest, Luma(x, y));
            }
        EXPECT_EQ(lowest, 60) << "the picture shows";
        if (step.drawn)
            EXPECT_GT(highest, 200) << "the square shows";
        else
            EXPECT_EQ(highest, 60) << "nothing laid over";
    }
}

TEST_F(VideoFilterTest, AnOddPictureIsScaledToTheEvenRecording)
{
    InitOutput(1080, 2340);
    // The height of 2341 loses one row in the scale, and the square layer is stretched to the
    // picture without a turn.
    Filter(vnsm_test::MakeYuvPicture(1080, 2341), vnsm_test::MakePaintLayer(100, 100), 0);
    EXPECT_EQ(m_out->width, 1080);
    EXPECT_EQ(m_out->height, 2340);
}

TEST_F(VideoFilterTest, APictureTheGraphCannotTakeIsRecordedAsTheFilterError)
{
    InitOutput(320, 240);
    AVFrame* picture = vnsm_test::MakeYuvPicture(320, 240);
    // The frame has no hardware frames context to go with this format, so no graph can be set up
    // for it.
    picture->format = AV_PIX_FMT_VAAPI; // a hardware surface without its device
    AVFrame* paint = vnsm_test::MakePaintLayer(100, 100);
    const int result = m_filter.SendFilterFrame(picture, paint);
    // The caller still owns both frames after a failed send and frees them here.
    av_frame_free(&picture);
    av_frame_free(&paint);
    EXPECT_LT(result, 0);
    // A failed setup must leave no graph behind, and the returned code must be the one kept as the
    // last error.
    EXPECT_FALSE(m_filter.HasGraph());
    EXPECT_EQ(m_filter.GetLastError().code, result);
    EXPECT_EQ(m_filter.GetLastError().where, "VideoFilter::SendFilterFrame");
}
} // namespace
