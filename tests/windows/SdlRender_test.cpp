// The play window's picture rules as tables: the SDL format and blend of each decoder format,
// the YUV matrix, the fitted rectangle, the cycle per frame rate and where a turned picture goes.
#include "windows/mirror/SdlRender.h"

// The FFmpeg headers are plain C without linkage guards of their own. Included bare, their
// functions would get C++ names and fail to link.
extern "C"
{
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <string>

namespace
{
// Renders a rectangle as "x,y wxh", for example "387,0 225x500", so that a failed comparison
// prints numbers; SDL_Rect has no stream output.
std::string Str(const SDL_Rect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}
} // namespace

// FFmpeg names the bytes in memory order, while SDL's 32-bit names start at the high bits of a
// native word. The pairs therefore look reversed on a little-endian machine: bytes B, G, R, A read
// as one word give ARGB8888. RGB24 and BGR24 are byte arrays in both libraries and keep their
// names.
TEST(SdlRender, EveryListedFormatHasItsSdlFormatAndOnlyTheFourWithAlphaBlend)
{
    const struct
    {
        AVPixelFormat av;
        // 0 equals SDL_PIXELFORMAT_UNKNOWN, the answer for a format without a direct texture.
        Uint32 sdl;
        SDL_BlendMode blend;
    } rows[] = {
        {AV_PIX_FMT_RGB8, SDL_PIXELFORMAT_RGB332, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_RGB444LE, SDL_PIXELFORMAT_RGB444, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_RGB555LE, SDL_PIXELFORMAT_RGB555, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_BGR555LE, SDL_PIXELFORMAT_BGR555, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_RGB565LE, SDL_PIXELFORMAT_RGB565, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_BGR565LE, SDL_PIXELFORMAT_BGR565, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_RGB24, SDL_PIXELFORMAT_RGB24, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_BGR24, SDL_PIXELFORMAT_BGR24, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_BGR0, SDL_PIXELFORMAT_RGB888, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_RGB0, SDL_PIXELFORMAT_BGR888, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_0BGR, SDL_PIXELFORMAT_RGBX8888, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_0RGB, SDL_PIXELFORMAT_BGRX8888, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_BGRA, SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_ABGR, SDL_PIXELFORMAT_RGBA8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_RGBA, SDL_PIXELFORMAT_ABGR8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_ARGB, SDL_PIXELFORMAT_BGRA8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_YUVJ420P, SDL_PIXELFORMAT_IYUV, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_YUYV422, SDL_PIXELFORMAT_YUY2, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_UYVY422, SDL_PIXELFORMAT_UYVY, SDL_BLENDMODE_NONE},
        // Unlisted: converted to BGRA, no SDL format of their own.
        {AV_PIX_FMT_NV12, 0, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_YUV444P, 0, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_GRAY8, 0, SDL_BLENDMODE_NONE},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(av_get_pix_fmt_name(row.av));
        const SdlRender::TextureFormat t = SdlRender::GetTextureFormat(row.av);
        EXPECT_EQ(t.format, row.sdl) << SDL_GetPixelFormatName(t.format);
        EXPECT_EQ(t.blend, row.blend);
    }
}

// The pixel format is the gate: BGRA and NV12 stay AUTOMATIC even with JPEG range and BT709. For
// the accepted formats full range wins over the colour space, so BT709 with JPEG range gives JPEG,
// not BT709. BT2020 and an unspecified space fall back to AUTOMATIC.
TEST(SdlRender, TheYuvMatrixFollowsTheRangeThenTheColourSpaceOfYuvFramesOnly)
{
    const struct
    {
        AVPixelFormat format;
        AVColorRange range;
        AVColorSpace space;
        SDL_YUV_CONVERSION_MODE mode;
    } rows[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_JPEG},
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED, SDL_YUV_CONVERSION_JPEG},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_BT709},
        {AV_PIX_FMT_YUYV422, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT470BG, SDL_YUV_CONVERSION_BT601},
        {AV_PIX_FMT_UYVY422, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, SDL_YUV_CONVERSION_BT601},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE240M, SDL_YUV_CONVERSION_BT601},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL, SDL_YUV_CONVERSION_AUTOMATIC},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, SDL_YUV_CONVERSION_AUTOMATIC},
        {AV_PIX_FMT_BGRA, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_AUTOMATIC},
        {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_AUTOMATIC},
    };
    // One frame without picture buffers serves all rows, as only its metadata is set. Each row
    // overwrites all three fields, so nothing carries over from the row before.
    AVFrame* f = av_frame_alloc();
    ASSERT_NE(f, nullptr);
    for (const auto& row : rows)
    {
        // FFmpeg returns null for a value it has no name for, and a null must not reach
        // std::string. New rows need named values.
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(row.format)) + " " + av_color_range_name(row.range) + " " +
                     av_color_space_name(row.space));
        f->format = row.format;
        f->color_range = row.range;
        f->colorspace = row.space;
        EXPECT_EQ(SdlRender::GetYuvConversionMode(f), row.mode);
    }
    // The checks in the loop are EXPECT, not ASSERT, so a failing row still gets here and the
    // frame is freed.
    av_frame_free(&f);
    EXPECT_EQ(SdlRender::GetYuvConversionMode(nullptr), SDL_YUV_CONVERSION_AUTOMATIC);
}

// The larger size that fits is taken and the rest split evenly, rounding down. 1080x2400 in
// 1000x500 gives width 500 * 1080 / 2400 = 225 and x = (1000 - 225) / 2 = 387. For 2400x1080 full
// height would need 1111 pixels, so the width fills and the height becomes 450.
TEST(SdlRender, ThePictureIsFittedWithItsAspectAndCentred)
{
    const struct
    {
        // The area's origin and size, then the picture's size. The origin may be negative and is
        // added to the centring offset: 250 + (500 - 450) / 2 = 275.
        int x, y, aw, ah, pw, ph;
        // Shape of one pixel, multiplied into the picture's aspect: 100x200 at 2:1 counts as
        // square and fills 200x200.
        AVRational sar;
        SDL_Rect want;
    } rows[] = {
        {0, 0, 1000, 500, 1080, 2400, {1, 1}, {387, 0, 225, 500}},  // tall picture: height fills
        {0, 0, 1000, 500, 2400, 1080, {1, 1}, {0, 25, 1000, 450}},  // wide picture: width fills
        {250, -250, 500, 1000, 1080, 2400, {1, 1}, {275, -250, 450, 1000}},
        {0, 0, 300, 200, 100, 200, {0, 1}, {100, 0, 100, 200}},     // no aspect counts as square
        {0, 0, 300, 200, 100, 200, {-1, 2}, {100, 0, 100, 200}},
        {0, 0, 300, 200, 100, 200, {2, 1}, {50, 0, 200, 200}},      // wide pixels
        {0, 0, 301, 200, 100, 100, {1, 1}, {50, 0, 200, 200}},      // odd sizes stay odd
        {0, 0, 333, 333, 10000, 1, {1, 1}, {0, 166, 333, 1}},        // never thinner than 1
        {10, 20, 640, 360, 1280, 720, {1, 1}, {10, 20, 640, 360}},
    };
    for (const auto& r : rows)
    {
        const SDL_Rect got = SdlRender::CalcDisplayRect(r.x, r.y, r.aw, r.ah, r.pw, r.ph, r.sar);
        EXPECT_TRUE(SDL_RectEquals(&got, &r.want))
            << r.pw << "x" << r.ph << " in " << r.aw << "x" << r.ah << ": " << Str(got) << " want " << Str(r.want);
    }
}

// Whole milliseconds, 1000 / fps rounded down: 60 fps gives 16. Zero and negative rates give 10,
// so no rate leads to a division by zero.
TEST(SdlRender, TheCycleFollowsTheFrameRate)
{
    const struct
    {
        int fps, ms;
    } rows[] = {{30, 33}, {60, 16}, {-1, 10}, {0, 10}, {-5, 10}, {25, 40}};
    for (const auto& r : rows)
        EXPECT_EQ(SdlRender::PeriodMs(r.fps), r.ms) << r.fps << " fps";
}

// For odd rotations the area is the window with its sides swapped, centred on it: 1000x500 becomes
// 500x1000 at (1000 - 500) / 2 = 250 and (500 - 1000) / 2 = -250. Both fit and display are centred
// on (500, 250), so turning the 450x1000 fit by 90 degrees covers exactly the 1000x450 display.
TEST(SdlRender, ATurnedPictureIsDrawnCentredAndAnnouncedWhereItLies)
{
    const struct
    {
        const char* what;
        // Rotation counts quarter turns; 0 and 2 keep the window's sides as they are.
        int w, h, pw, ph, rotation;
        // Filled makes target the whole area, stretching the picture; otherwise target equals fit.
        // Neither fit nor display depends on it.
        bool fill;
        // Target and fit are in coordinates before the turn, display after it. With W - H = 501
        // only target moves, from 250 to 251; fit still starts from 250 and stays at 275.
        SDL_Rect target, fit, display;
        double angle;
    } rows[] = {
        {"rotation 1, fitted: drawn in a 500x1000 area centred on the window, announced in the 1000x500 window",
         1000, 500, 1080, 2400, 1, false, {275, -250, 450, 1000}, {275, -250, 450, 1000}, {0, 25, 1000, 450}, 90},
        {"rotation 1, filled: the window's turned rectangle", 1000, 500, 1080, 2400, 1, true, {250, -250, 500, 1000},
         {275, -250, 450, 1000}, {0, 25, 1000, 450}, 90},
        {"an odd turn with W - H odd starts one pixel further right", 1001, 500, 1080, 2400, 3, true,
         {251, -250, 500, 1001}, {275, -250, 450, 1001}, {0, 25, 1001, 450}, 270},
        {"an even W - H does not", 1000, 500, 1080, 2400, 3, true, {250, -250, 500, 1000}, {275, -250, 450, 1000},
         {0, 25, 1000, 450}, 270},
        {"unturned, fitted", 1000, 500, 1080, 2400, 0, false, {387, 0, 225, 500}, {387, 0, 225, 500},
         {387, 0, 225, 500}, 0},
        {"unturned, filled", 1000, 500, 1080, 2400, 0, true, {0, 0, 1000, 500}, {387, 0, 225, 500},
         {387, 0, 225, 500}, 0},
        {"half a turn", 300, 200, 100, 200, 2, false, {100, 0, 100, 200}, {100, 0, 100, 200}, {100, 0, 100, 200}, 180},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        const SdlRender::Placement p = SdlRender::CalcPlacement(r.w, r.h, r.pw, r.ph, r.rotation, r.fill);
        EXPECT_TRUE(SDL_RectEquals(&p.target, &r.target)) << Str(p.target) << " want " << Str(r.target);
        EXPECT_TRUE(SDL_RectEquals(&p.fit, &r.fit)) << Str(p.fit) << " want " << Str(r.fit);
        EXPECT_TRUE(SDL_RectEquals(&p.display, &r.display)) << Str(p.display) << " want " << Str(r.display);
        // Exact comparison of doubles holds here, since multiples of 90 have no rounding error.
        EXPECT_EQ(p.angle, r.angle);
    }
}
