/*
 * Draws on small in-memory canvases and checks single pixels, covering fills, clips, shapes,
 * bitmaps, blur and the circular crop. Pixels are seen in two forms: the raw canvas value, which
 * is ARGB with the colour multiplied by alpha, and the kit's COLORREF from GetPixel, with red in
 * the low byte. The fixture creates the factory, and canvases, pens, paths and bitmaps all come
 * from it. Most tests keep the bitmap pointer of a canvas and go on drawing, relying on it to show
 * the later changes.
 */
#include "platform/soui/render/SBlur.h"
#include "platform/soui/render/SColorConv.h"
#include "platform/soui/render/SImageOps.h"
#include "platform/soui/render/SRender.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SOUI;

namespace
{
class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CreateRenderFactory(&m_factory), S_OK); }

    CAutoRefPtr<IRenderTarget> Canvas(int w, int h)
    {
        CAutoRefPtr<IRenderTarget> rt;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
        // void functions.
        EXPECT_EQ(m_factory->CreateRenderTarget(&rt, w, h), S_OK);
        return rt;
    }
    // Reads the four stored bytes without GetPixel's conversion. Rows are taken to follow each
    // other with no padding, so pixel (3, 3) of an 8 wide canvas starts at byte (3 * 8 + 3) * 4 =
    // 108.
    static uint32_t RawPixel(IBitmap* bmp, int x, int y)
    {
        uint32_t px;
        std::memcpy(&px, static_cast<const unsigned char*>(bmp->GetPixelBits()) + (y * bmp->Width() + x) * 4,
                    4);
        return px;
    }

    CAutoRefPtr<IRenderFactory> m_factory;
};
} // namespace

TEST_F(CanvasTest, PaletteRoundTripsThroughParseFillAndPixel)
{
    // The same colour in its three forms: text, kit value and stored pixel. Kit and pixel differ
    // by swapped red and blue, so a missing or doubled swap shows for all rows but black.
    const struct
    {
        const wchar_t* text;
        COLORREF kit;
        uint32_t pixel; // canvas ARGB
    } palette[] = {
        {L"#ED1C24", 0xFF241CED, 0xFFED1C24}, {L"#FF7F27", 0xFF277FFF, 0xFFFF7F27},
        {L"#FFF200", 0xFF00F2FF, 0xFFFFF200}, {L"#22B14C", 0xFF4CB122, 0xFF22B14C},
        {L"#3F48CC", 0xFFCC483F, 0xFF3F48CC}, {L"#A349A4", 0xFFA449A3, 0xFFA349A4},
        {L"#000000", 0xFF000000, 0xFF000000},
    };
    auto rt = Canvas(8, 8);
    for (const auto& entry : palette)
    {
        COLORREF parsed = 0;
        ASSERT_TRUE(ParseColorLiteral(entry.text, parsed));
        EXPECT_EQ(parsed, entry.kit) << entry.text;
        rt->FillSolidRect(CRect(0, 0, 8, 8), parsed);
        IBitmap* bmp = rt->GetCurrentBitmap();
        EXPECT_EQ(RawPixel(bmp, 3, 3), entry.pixel) << entry.text;
        EXPECT_EQ(bmp->GetPixel(3, 3), entry.kit) << entry.text;
    }
}

TEST_F(CanvasTest, ReplaceFillKeepsItsAlphaWhileBlendFillMixes)
{
    auto rt = Canvas(4, 4);
    rt->FillSolidRect(CRect(0, 0, 4, 4), 0xFFFFFFFF);
    // Alpha 1 with full red. Stored, red is multiplied by alpha, 255 * 1 / 255 = 1, which gives
    // 0x01010000; GetPixel divides it back to 255.
    rt->ClearRect(CRect(0, 0, 2, 4), 0x010000FF);
    IBitmap* bmp = rt->GetCurrentBitmap();
    EXPECT_EQ(bmp->GetPixel(0, 0), 0x010000FFu);
    EXPECT_EQ(RawPixel(bmp, 0, 0), 0x01010000u);
    // Blending half-transparent black over white gives mid grey, opaque.
    rt->FillSolidRect(CRect(2, 0, 4, 4), 0x80000000);
    // Black at alpha 128 leaves 127 of 255 parts of the white, so about 127. The tolerance of 1
    // allows for rounding.
    const COLORREF mixed = bmp->GetPixel(3, 0);
    EXPECT_EQ(GetAValue(mixed), 255);
    EXPECT_NEAR(GetRValue(mixed), 127, 1);
}

TEST_F(CanvasTest, ClipStackAndViewportOrigin)
{
    auto rt = Canvas(20, 20);
    rt->SetViewportOrg(CPoint(5, 5));
    rt->PushClipRect(CRect(0, 0, 5, 5)); // canvas 5..10
    rt->SetViewportOrg(CPoint(0, 0));    // a later origin change keeps the clip where it was
    // Clips intersect. The ellipse holds the whole 5..10 square, whose far corner is about 7 from
    // the centre with a radius of 10, so the clip box remains that square.
    rt->PushClipEllipse(CRect(0, 0, 20, 20));
    EXPECT_EQ(rt->GetClipDepth(), 2);
    EXPECT_EQ(rt->GetClipBox(), CRect(5, 5, 10, 10));
    rt->FillSolidRect(CRect(0, 0, 20, 20), 0xFF0000FF);
    rt->PopClip();
    rt->PopClip();
    rt->PopClip(); // one too many is harmless
    EXPECT_EQ(rt->GetClipDepth(), 0);
    IBitmap* bmp = rt->GetCurrentBitmap();
    EXPECT_EQ(bmp->GetPixel(7, 7), 0xFF0000FFu);
    EXPECT_EQ(bmp->GetPixel(4, 7), 0u);
    EXPECT_EQ(bmp->GetPixel(10, 7), 0u);
    // With all clips popped, a pixel outside the old clip can be painted again.
    rt->FillSolidRect(CRect(0, 0, 1, 1), 0xFF00FF00);
    EXPECT_EQ(bmp->GetPixel(0, 0), 0xFF00FF00u);
}

TEST_F(CanvasTest, ShapesAndPensStayInsideTheirRectangles)
{
    auto rt = Canvas(40, 40);
    CAutoRefPtr<IPen> pen;
    ASSERT_EQ(m_factory->CreatePen(&pen, PS_SOLID, 0xFF000000, 2), S_OK);
    rt->SetPen(pen);
    // The 2 wide pen is drawn inward from the edge: columns 10 and 11 on the left, 28 and 29 on
    // the right. The pen stays selected for the arrow and the ellipse below.
    rt->DrawRectangle(CRect(10, 10, 30, 30));
    IBitmap* bmp = rt->GetCurrentBitmap();
    EXPECT_EQ(bmp->GetPixel(10, 20), 0xFF000000u);
    EXPECT_EQ(bmp->GetPixel(11, 20), 0xFF000000u);
    EXPECT_EQ(bmp->GetPixel(12, 20), 0u);
    EXPECT_EQ(bmp->GetPixel(9, 20), 0u);
    EXPECT_EQ(bmp->GetPixel(29, 20), 0xFF000000u);
    EXPECT_EQ(bmp->GetPixel(30, 20), 0u);

    rt->ClearRect(CRect(0, 0, 40, 40), 0);
    rt->FillSolidRoundRect(CRect(0, 0, 40, 40), CPoint(10, 10), 0xFFFF0000);
    // The corner radius is 10, so the corner pixel stays clear while the middle of the top edge is
    // filled.
    EXPECT_EQ(bmp->GetPixel(0, 0), 0u);
    EXPECT_EQ(bmp->GetPixel(20, 0), 0xFFFF0000u);
    EXPECT_EQ(bmp->GetPixel(20, 20), 0xFFFF0000u);

    rt->ClearRect(CRect(0, 0, 40, 40), 0);
    rt->DrawArrow(CPoint(2, 20), CPoint(38, 20), 10);
    EXPECT_EQ(GetAValue(bmp->GetPixel(10, 20)), 255); // the shaft
    EXPECT_EQ(GetAValue(bmp->GetPixel(30, 22)), 255); // the head is wider than the pen
    EXPECT_EQ(GetAValue(bmp->GetPixel(10, 23)), 0);

    rt->ClearRect(CRect(0, 0, 40, 40), 0);
    rt->DrawEllipse(CRect(0, 0, 40, 40));
    EXPECT_GT(GetAValue(bmp->GetPixel(20, 0)), 200); // on the (anti-aliased) outline
    EXPECT_EQ(GetAValue(bmp->GetPixel(20, 20)), 0);  // not filled
    EXPECT_EQ(GetAValue(bmp->GetPixel(1, 1)), 0);    // corners stay clear

    CAutoRefPtr<IPath> path;
    ASSERT_EQ(m_factory->CreatePath(&path), S_OK);
    path->moveTo(0, 0);
    path->lineTo(40, 0);
    path->lineTo(0, 40);
    path->close();
    EXPECT_EQ(path->getBounds(), CRect(0, 0, 40, 40));
    rt->ClearRect(CRect(0, 0, 40, 40), 0);
    rt->FillPath(path, 0xFF00FF00);
    // The slanted side runs along x + y = 40: (5, 5) lies inside it, (35, 35) beyond it.
    EXPECT_EQ(bmp->GetPixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(bmp->GetPixel(35, 35), 0u);
}

TEST_F(CanvasTest, NinePatchKeepsCornersAtAnySize)
{
    // Every source pixel is distinct, so a shifted or scaled corner shows.
    CAutoRefPtr<IBitmap> src;
    ASSERT_EQ(m_factory->CreateBitmap(&src), S_OK);
    std::vector<uint32_t> bits(30 * 30);
    // Red grows with x and green with y in steps of 8, at most 29 * 8 = 232, so they fit their
    // bytes. Blue alternates like a chessboard, which makes any smoothing visible.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            bits[y * 30 + x] = 0xFF000000u | (x * 8u) << 16 | (y * 8u) << 8 | ((x + y) & 1 ? 0xFFu : 0u);
    ASSERT_EQ(src->Init(30, 30, bits.data()), S_OK);
    const CRect margin(8, 6, 9, 7);
    // 17 by 13 is exactly the sum of the margins, 8 + 9 and 6 + 7, so nothing but corners is left.
    // The others include the source's own size, larger ones, and one stretched mostly in height.
    const CSize sizes[] = {{30, 30}, {17, 13}, {45, 33}, {200, 150}, {31, 120}};
    for (UINT mode : {EM_STRETCH, EM_TILE, MakeExpandMode(EM_STRETCH, kHigh_FilterLevel)})
        for (const CSize& size : sizes)
        {
            // The canvas is 4 larger and the image starts at (2, 2), which leaves a clear border
            // to catch drawing outside the target.
            auto rt = Canvas(size.cx + 4, size.cy + 4);
            rt->DrawBitmap9Patch(CRect(CPoint(2, 2), size), src, CRect(0, 0, 30, 30), margin, mode);
            IBitmap* out = rt->GetCurrentBitmap();
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 30; ++x)
                {
                    const bool left = x < margin.left, right = x >= 30 - margin.right;
                    const bool top = y < margin.top, bottom = y >= 30 - margin.bottom;
                    // Edges and the centre are stretched or tiled, so only corner pixels can be
                    // compared one to one.
                    if (!((left || right) && (top || bottom)))
                        continue;
                    // Left corners keep their distance from the left edge, right ones from the
                    // right edge. At width 45, source column 29 lands on 2 + 45 - 1 = 46, the last
                    // column drawn.
                    const int ox = left ? 2 + x : 2 + size.cx - (30 - x);
                    const int oy = top ? 2 + y : 2 + size.cy - (30 - y);
                    ASSERT_EQ(out->GetPixel(ox, oy), src->GetPixel(x, y))
                        << "size " << size.cx << "x" << size.cy << " mode " << mode << " at " << x << ","
                        << y;
                }
            EXPECT_EQ(out->GetPixel(1, 1), 0u);
            EXPECT_EQ(out->GetPixel(2 + size.cx, 2 + size.cy), 0u);
        }
}

TEST_F(CanvasTest, BitmapModesAndBlits)
{
    CAutoRefPtr<IBitmap> src;
    ASSERT_EQ(m_factory->CreateBitmap(&src), S_OK);
    // In stored order: red, green, blue, and half-transparent black, which is the same whether or
    // not multiplied by alpha.
    const uint32_t bits[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80000000};
    ASSERT_EQ(src->Init(2, 2, bits), S_OK);
    auto rt = Canvas(8, 8);
    rt->DrawBitmapEx(CRect(0, 0, 8, 8), src, CRect(0, 0, 2, 2), EM_TILE);
    IBitmap* out = rt->GetCurrentBitmap();
    EXPECT_EQ(out->GetPixel(4, 4), 0xFF0000FFu); // red, kit order
    // Tiling repeats every 2 pixels, so (5, 7), odd in both directions, shows source pixel (1, 1).
    EXPECT_EQ(out->GetPixel(5, 7), 0x80000000u);
    rt->ClearRect(CRect(0, 0, 8, 8), 0);
    rt->DrawBitmapEx(CRect(0, 0, 8, 8), src, CRect(0, 0, 2, 2), EM_STRETCH);
    // Each source pixel covers a 4 by 4 block, and the colour changes sharply between columns 3
    // and 4, without smoothing.
    EXPECT_EQ(out->GetPixel(3, 3), 0xFF0000FFu);
    EXPECT_EQ(out->GetPixel(4, 3), 0xFF00FF00u);
    rt->ClearRect(CRect(0, 0, 8, 8), 0);
    rt->DrawBitmapEx(CRect(0, 0, 8, 8), src, CRect(0, 0, 2, 2), EM_NULL);
    // EM_NULL draws the source once at its own size, so column 2 stays clear.
    EXPECT_EQ(out->GetPixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(out->GetPixel(2, 0), 0u);

    auto copy = Canvas(8, 8);
    copy->FillSolidRect(CRect(0, 0, 8, 8), 0xFFFFFFFF);
    copy->BitBlt(CRect(0, 0, 8, 8), rt, 0, 0, SRCCOPY); // replaces, transparent included
    EXPECT_EQ(copy->GetCurrentBitmap()->GetPixel(5, 5), 0u);
    copy->FillSolidRect(CRect(0, 0, 8, 8), 0xFFFFFFFF);
    // At (5, 5) the source is transparent, so blending keeps the white that SRCCOPY replaced.
    copy->BitBlt(CRect(0, 0, 8, 8), rt, 0, 0, SRCALPHA);
    EXPECT_EQ(copy->GetCurrentBitmap()->GetPixel(5, 5), 0xFFFFFFFFu);
}

TEST_F(CanvasTest, BlurSoftensOnlyInsideItsRectangle)
{
    auto rt = Canvas(40, 20);
    rt->FillSolidRect(CRect(0, 0, 40, 20), 0xFFFFFFFF);
    rt->FillSolidRect(CRect(0, 0, 40, 10), 0xFF000000);
    IBitmap* bmp = rt->GetCurrentBitmap();
    // A copy is needed, since the bitmap's own bits change with the canvas. A radius of 0 must
    // leave every byte as it was.
    const std::vector<uint32_t> before(static_cast<const uint32_t*>(bmp->GetPixelBits()),
                                       static_cast<const uint32_t*>(bmp->GetPixelBits()) + 40 * 20);
    rt->Blur(CRect(0, 0, 20, 20), 0.0f);
    EXPECT_EQ(std::memcmp(before.data(), bmp->GetPixelBits(), before.size() * 4), 0);
    rt->Blur(CRect(0, 0, 20, 20), 4.0f);
    // Black meets white between rows 9 and 10. Inside the blurred left half row 9 gets lighter and
    // row 10 darker, while column 30 lies outside it.
    EXPECT_GT(GetRValue(bmp->GetPixel(5, 9)), 10); // the edge is soft inside
    EXPECT_LT(GetRValue(bmp->GetPixel(5, 10)), 245);
    EXPECT_EQ(bmp->GetPixel(30, 9), 0xFF000000u); // and sharp outside
    EXPECT_EQ(bmp->GetPixel(30, 10), 0xFFFFFFFFu);
    EXPECT_EQ(bmp->GetPixel(5, 0), 0xFF000000u); // far from the edge nothing changes
}

TEST_F(CanvasTest, CircleCropLeavesCornersTransparent)
{
    auto rt = Canvas(20, 20);
    rt->FillSolidRect(CRect(0, 0, 20, 20), 0xFF336699);
    CAutoRefPtr<IBitmap> circle;
    ASSERT_EQ(MakeCircleImage(rt->GetCurrentBitmap(), &circle), S_OK);
    EXPECT_EQ(circle->GetPixel(0, 0), 0u);
    // The circle touches the sides of the 20 by 20 image, so both tested corners fall outside it,
    // while (10, 1) lies just within the rim.
    EXPECT_EQ(circle->GetPixel(19, 19), 0u);
    EXPECT_EQ(circle->GetPixel(10, 10), 0xFF336699u);
    EXPECT_GT(circle->GetPixel(10, 1) >> 24, 200u);
    CAutoRefPtr<IBitmap> none;
    // Without a source the call reports failure and leaves the output pointer empty.
    EXPECT_NE(MakeCircleImage(nullptr, &none), S_OK);
    EXPECT_FALSE(none);
}
