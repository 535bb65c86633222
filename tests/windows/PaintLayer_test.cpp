// Where a stroke drawn on the annotation board lands in a recording: the board's picture goes
// through the paint layer the mirror window hands to the recorder's cache and through the
// recorder's real filter graph, for both picture orientations and every view rotation, and must
// come out at the picture point under the stroke.
#include "windows/mirror/PaintLayer.h"

#include "mirror/record/MediaCache.h"
#include "mirror/record/VideoFilter.h"
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/RecordFrames.h"
#include "ui/controls/SPaintBoard.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace SOUI;

namespace
{
// The picture point shown at view point (vx, vy) when the view shows a w x h picture turned
// clockwise by `rotation` quarter turns.
POINT ViewToPicture(int vx, int vy, int w, int h, int rotation)
{
    switch (rotation % 4)
    {
    case 1:
        return POINT{vy, h - 1 - vx};
    case 2:
        return POINT{w - 1 - vx, h - 1 - vy};
    case 3:
        return POINT{w - 1 - vy, vx};
    default:
        return POINT{vx, vy};
    }
}
} // namespace

TEST(PaintLayer, TheAnnotationAngleFollowsTheViewAndItsShape)
{
    const struct
    {
        bool wide;
        int rotation, angle;
    } rows[] = {
        {false, 0, 90}, {true, 1, 180}, {false, 2, 270}, {true, 3, 0}, // a phone held upright
        {true, 0, 0},   {false, 1, 90}, {true, 2, 180},  {false, 3, 270}, // a phone held sideways
    };
    for (const auto& r : rows)
        EXPECT_EQ(PaintLayer::AnnotationAngle(r.wide, r.rotation), r.angle) << r.wide << " " << r.rotation;
}

TEST(PaintLayer, AStrokeLandsInTheRecordingUnderItsPlaceInTheViewAtEveryRotation)
{
    TestMedia::QuietFFmpegLog();
    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    SUiContext::Get().SetRenderFactory(factory);

    for (const POINT phone : {POINT{60, 120}, POINT{120, 60}})
        for (int rotation = 0; rotation < 4; ++rotation)
        {
            const int w = phone.x, h = phone.y;
            const bool odd = rotation % 2 != 0;
            const int vw = odd ? h : w, vh = odd ? w : h;
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " turned " + std::to_string(rotation));

            // The board over the view, with a white stroke near the view's top-left corner.
            CAutoRefPtr<IRenderTarget> board;
            ASSERT_EQ(factory->CreateRenderTarget(&board, vw, vh), S_OK);
            board->ClearRect(CRect(0, 0, vw, vh), SPaintBoard::kBoardColor);
            board->FillSolidRect(CRect(6, 10, 16, 20), RGBA(255, 255, 255, 255));
            const POINT want = ViewToPicture(11, 15, w, h, rotation);

            PaintLayer::Layer layer;
            ASSERT_TRUE(PaintLayer::Build(board->GetCurrentBitmap(), PaintLayer::AnnotationAngle(vw > vh, rotation),
                                          layer));
            MediaCache cache;
            ASSERT_EQ(cache.Init(), 0);
            cache.SetPaintFrame(MediaCache::PaintBitmap{layer.width, layer.height, layer.bgra.data()});
            AVFrame* paint = cache.GetPaintFrame();
            ASSERT_NE(paint, nullptr);
            ASSERT_EQ(paint->width, layer.width);

            // A black picture of the phone's size, recorded at that size.
            AVCodecContext* encoder = avcodec_alloc_context3(nullptr);
            encoder->width = w;
            encoder->height = h;
            encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            VideoFilter filter;
            filter.Init(encoder);
            AVFrame* picture = vnsm_test::MakeYuvPicture(w, h, 16);
            picture->pts = paint->pts = 0;
            ASSERT_EQ(filter.SendFilterFrame(picture, paint), 0);
            av_frame_free(&picture);
            av_frame_free(&paint);
            AVFrame* out = av_frame_alloc();
            ASSERT_EQ(filter.GetFilterFrame(out), 0);
            auto luma = [out](int x, int y) { return static_cast<int>(out->data[0][y * out->linesize[0] + x]); };
            EXPECT_GT(luma(want.x, want.y), 200) << "the stroke at (" << want.x << "," << want.y << ")";
            // Nowhere else: the opposite corner of the picture stays black.
            EXPECT_LT(luma(w - 1 - want.x, h - 1 - want.y), 40);
            av_frame_free(&out);
            avcodec_free_context(&encoder);
        }
    SUiContext::Get().SetRenderFactory(nullptr);
}
