/*
 * Draws text on small in-memory canvases and holds measuring, layout and drawing against each
 * other, mostly by comparing pixels. The fixture makes a render factory for each test, and the
 * canvases and fonts come from it. InkOf turns a bitmap into the rectangle that was drawn on, and
 * SamePixels tells whether two drawings are identical. The usual path is to measure a text, build
 * a box from that size, draw into it and check the ink or the reported cuts. Some tests expect
 * exact pixel sizes, so they hold only with the font face they name.
 */
#include "platform/soui/render/SFont.h"
#include "platform/soui/render/SRender.h"
#include "platform/soui/render/SRenderTarget.h"
#include "platform/soui/render/STextLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace SOUI;

namespace
{
class TextTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CreateRenderFactory(&m_factory), S_OK); }

    // Gives a canvas with font and opaque black text colour set. InkOf depends on a new canvas
    // having zero alpha throughout, so that whatever has alpha later was drawn by the test.
    CAutoRefPtr<IRenderTarget> Canvas(int w, int h, IFont* font)
    {
        CAutoRefPtr<IRenderTarget> rt;
        EXPECT_EQ(m_factory->CreateRenderTarget(&rt, w, h), S_OK);
        rt->SetFont(font);
        rt->SetTextColor(0xFF000000);
        return rt;
    }
    CAutoRefPtr<IFont> Font(int size)
    {
        // Only the size is set; the face and the style are the defaults of FontDesc.
        FontDesc desc;
        desc.size = size;
        CAutoRefPtr<IFont> font;
        EXPECT_EQ(m_factory->CreateFont(&font, desc), S_OK);
        return font;
    }
    // The smallest rectangle holding every pixel with any alpha.
    static CRect InkOf(IBitmap* bmp)
    {
        // Rectangles exclude their right and bottom edges, so a single pixel at (3,4) gives
        // (3,4,4,5). The first pixel replaces the default rectangle instead of being joined with
        // it. With no ink at all the default is returned.
        CRect ink;
        bool any = false;
        for (int y = 0; y < static_cast<int>(bmp->Height()); ++y)
            for (int x = 0; x < static_cast<int>(bmp->Width()); ++x)
                if (GetAValue(bmp->GetPixel(x, y)) != 0)
                {
                    const CRect px(x, y, x + 1, y + 1);
                    ink = any ? (ink | px) : px;
                    any = true;
                }
        return ink;
    }
    static bool SamePixels(IBitmap* a, IBitmap* b)
    {
        // The sizes are compared first, since memcmp takes its length from the first bitmap and
        // would read past the end of a smaller second one. Four bytes a pixel and no padding
        // between rows are assumed.
        return a->Size() == b->Size() &&
               std::memcmp(a->GetPixelBits(), b->GetPixelBits(), a->Width() * a->Height() * 4) == 0;
    }
    // Saved for a look when VNSM_SAVE_PICTURES names a folder.
    static void Keep(IBitmap* bmp, const std::string& name)
    {
        if (const char* dir = std::getenv("VNSM_SAVE_PICTURES"))
            bmp->Save(S_CA2W(std::string(dir) + "/" + name + ".png"), ImageFormat::PNG);
    }

    CAutoRefPtr<IRenderFactory> m_factory;
};
} // namespace

// What the tests draw on: the text's layout as DrawText makes it.
struct Drawn
{
    CRect pangoInk; // where pango says the ink goes
    CRect ink;      // where pixels were drawn
};

// For each text and scale, one drawing with plenty of room serves as the reference. Its ink is
// checked against the measured size and against pango's own ink, and then the drawings in a box of
// exactly the measured size must match it pixel for pixel.
TEST_F(TextTest, InkLiesInsideTheMeasuredBoxAndAnExactBoxChangesNothing)
{
    const wchar_t* texts[] = {L"提示 确定",       L"是否关闭客户端?", L"Version: v1",    L"Software upgrade",
                              L"版本号：v1.0 OK", L"jg ÄKy",          L"\U0001F600 提示"};
    for (int scale : {100, 150})
        for (const wchar_t* text : texts)
        {
            SCOPED_TRACE(S_CW2A(text) + " at " + std::to_string(scale));
            // At 150 percent the font size is 14*150/100 = 21.
            auto font = Font(ScaleByPercent(14, scale));
            auto free = Canvas(400, 80, font);
            const CSize size = free->MeasureText(text);
            ASSERT_GT(size.cx, 0);

            // The box is 380x60, far larger than the texts, so neither its width nor its height
            // can influence the drawing.
            CRect unbounded(10, 10, 390, 70);
            free->DrawText(text, &unbounded, DT_SINGLELINE | DT_NOPREFIX);
            const CRect ink = InkOf(free->GetCurrentBitmap());
            const CRect measured(CPoint(10, 10), size);
            // An intersection equal to the ink itself means that the ink lies wholly inside the
            // other rectangle.
            EXPECT_EQ(ink & measured, ink) << "ink " << ink.left << "," << ink.top << "," << ink.right << ","
                                           << ink.bottom << " box " << size.cx << "x" << size.cy;

            // The layout works on the cairo context behind the canvas, which only the concrete
            // SRenderTarget hands out, hence the cast.
            const STextLayout layout(static_cast<SRenderTarget*>(free.get())->Context(), font, text, -1,
                                     DT_SINGLELINE);
            CRect pangoInk = layout.Ink();
            // Ink() is relative to the layout's own origin, so it is moved to where DrawText puts
            // the text before the two are compared.
            pangoInk.OffsetRect(layout.Origin(unbounded, DT_SINGLELINE));
            EXPECT_EQ(ink & pangoInk, ink);
            // Together with the containment above, this allows pango's rectangle to exceed the
            // drawn pixels by at most one pixel on each side.
            EXPECT_LE(ink.left - pangoInk.left, 1);
            EXPECT_LE(pangoInk.right - ink.right, 1);
            EXPECT_LE(ink.top - pangoInk.top, 1);
            EXPECT_LE(pangoInk.bottom - ink.bottom, 1);
            EXPECT_EQ(layout.UnknownGlyphs(), 0);

            // Each of these formats may wrap or shorten text that is too wide. A measured width
            // even slightly below what the layout needs would push a word to the next line or
            // bring in an ellipsis.
            for (UINT format :
                 {DT_WORDBREAK | DT_END_ELLIPSIS, DT_SINGLELINE | DT_END_ELLIPSIS, DT_WORDBREAK})
            {
                auto boxed = Canvas(400, 80, font);
                CRect exact = measured;
                boxed->DrawText(text, &exact, format);
                EXPECT_TRUE(SamePixels(boxed->GetCurrentBitmap(), free->GetCurrentBitmap()))
                    << "format " << format;
                // The rectangle starts with no height. DT_CALCRECT must keep the left, top and
                // width and extend the bottom to 10 + size.cy.
                CRect calc(10, 10, 10 + size.cx, 10);
                boxed->DrawText(text, &calc, format | DT_CALCRECT);
                EXPECT_EQ(calc, measured) << "format " << format;
            }
            // A few pixels less and the text is cut: the comparison above can tell.
            auto narrow = Canvas(400, 80, font);
            CRect less(10, 10, 10 + size.cx - 4, 10 + size.cy);
            narrow->DrawText(text, &less, DT_SINGLELINE | DT_END_ELLIPSIS);
            EXPECT_FALSE(SamePixels(narrow->GetCurrentBitmap(), free->GetCurrentBitmap()));
            Keep(free->GetCurrentBitmap(), "text_" + std::to_string(scale) + "_" + std::to_string(size.cx));
        }
}

TEST_F(TextTest, MeasuredSizesOfTheKitFace)
{
    auto rt = Canvas(10, 10, Font(14));
    // The measured size is the line box, not the ink.
    EXPECT_EQ(rt->MeasureText(L"提示 确定"), CSize(60, 18));
    const STextLayout layout(static_cast<SRenderTarget*>(rt.get())->Context(), rt->GetCurrentFont(),
                             L"提示 确定", -1, DT_SINGLELINE);
    EXPECT_EQ(layout.Ink().Size(), CSize(60, 14));
    // One face for Latin and CJK: a fallback font would measure this at 78.
    EXPECT_EQ(rt->MeasureText(L"Version: v1"), CSize(70, 18));
    EXPECT_EQ(rt->GetCurrentFont()->FamilyName(), L"WenQuanYi Micro Hei");
    // Empty text has no height either; it does not count as one blank line.
    EXPECT_EQ(rt->MeasureText(L""), CSize(0, 0));
    // Without a canvas the measure is the same.
    EXPECT_EQ(MeasureTextWith(rt->GetCurrentFont(), L"提示 确定"), CSize(60, 18));
    // "提示 确定" alone is 60 wide, so a width of 50 forces line breaks and the two ways of measuring
    // are compared on wrapped text too.
    EXPECT_EQ(MeasureTextWith(rt->GetCurrentFont(), L"提示 确定 取消 关闭", 50, DT_WORDBREAK),
              rt->MeasureText(L"提示 确定 取消 关闭", 50, DT_WORDBREAK));
}

TEST_F(TextTest, WrappingEllipsisAndAlignment)
{
    auto font = Font(14);
    auto rt = Canvas(200, 200, font);
    const SStringW longText = L"提示 确定 取消 关闭 Software upgrade Official Website 是否关闭客户端?";
    const CSize oneLine = rt->MeasureText(longText);
    // The widths are upper bounds because a line breaks between words or characters and seldom
    // fills the 120 exactly. The height is compared in multiples of one line.
    const CSize wrapped = rt->MeasureText(longText, 120, DT_WORDBREAK);
    EXPECT_LE(wrapped.cx, 120);
    EXPECT_GE(wrapped.cy, 3 * oneLine.cy);
    // The limit of 120 includes the ellipsis itself.
    const CSize cut = rt->MeasureText(longText, 120, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(cut.cx, 120);
    EXPECT_EQ(cut.cy, oneLine.cy);
    // Without a width nothing wraps or gets cut.
    EXPECT_EQ(rt->MeasureText(longText, -1, DT_WORDBREAK | DT_END_ELLIPSIS), oneLine);
    // Line breaks: kept in multi-line text, spaces on a single line.
    EXPECT_EQ(rt->MeasureText(L"a\nb", -1, DT_WORDBREAK).cy, 2 * oneLine.cy);
    EXPECT_EQ(rt->MeasureText(L"a\nb", -1, DT_SINGLELINE).cy, oneLine.cy);

    // Wrapped text taller than its box ends in an ellipsis on the last line that fits.
    {
        auto cutCanvas = Canvas(200, 200, font);
        auto fullCanvas = Canvas(200, 200, font);
        // The box holds two lines while the text needs at least three. The canvas is 200 high, so
        // lines drawn below the box still leave ink that can be found.
        CRect box(0, 0, 120, 2 * oneLine.cy);
        cutCanvas->DrawText(longText, &box, DT_WORDBREAK | DT_END_ELLIPSIS);
        fullCanvas->DrawText(longText, &box, DT_WORDBREAK);
        EXPECT_LE(InkOf(cutCanvas->GetCurrentBitmap()).bottom, box.bottom);
        // Without DT_END_ELLIPSIS the drawing is not clipped to the box. This also proves that the
        // text really was too tall for the check before it.
        EXPECT_GT(InkOf(fullCanvas->GetCurrentBitmap()).bottom, box.bottom);
        Keep(cutCanvas->GetCurrentBitmap(), "wrapped_ellipsis");
    }

    const CSize size = rt->MeasureText(L"确定");
    for (UINT format : {DT_LEFT | DT_TOP, DT_CENTER | DT_VCENTER, DT_RIGHT | DT_BOTTOM})
    {
        auto canvas = Canvas(200, 100, font);
        CRect box(20, 10, 180, 90);
        canvas->DrawText(L"确定", &box, format | DT_SINGLELINE);
        const CRect ink = InkOf(canvas->GetCurrentBitmap());
        CPoint at(20, 10);
        // DT_LEFT and DT_TOP are both zero and cannot be tested for, so the top left corner is the
        // starting value. The box is 160x80 at (20,10): a text of 28x18 would start at (86,41)
        // when centred and at (152,72) when right and bottom aligned.
        if (format & DT_CENTER)
            at = CPoint(20 + (160 - size.cx) / 2, 10 + (80 - size.cy) / 2);
        if (format & DT_RIGHT)
            at = CPoint(180 - size.cx, 90 - size.cy);
        EXPECT_EQ(ink & CRect(at, size), ink) << format;
        EXPECT_LE(ink.left - at.x, 1) << format;
    }
}

TEST_F(TextTest, ChineseShowsGlyphsNotBoxes)
{
    auto font = Font(14);
    auto rt = Canvas(40, 40, font);
    cairo_t* cr = static_cast<SRenderTarget*>(rt.get())->Context();
    // Each picture has the same canvas size, font and starting point, so two of them differ only
    // if the glyphs differ.
    auto picture = [&](const SStringW& text)
    {
        auto canvas = Canvas(40, 40, font);
        CRect box(0, 0, 40, 40);
        canvas->DrawText(text, &box, DT_SINGLELINE);
        return canvas;
    };
    // A code point no font has: pango draws its box, and counts it.
    const SStringW missing = L"\U0010FFFD";
    EXPECT_EQ(STextLayout(cr, font, missing, -1, DT_SINGLELINE).UnknownGlyphs(), 1);
    auto box = picture(missing);
    const SStringW texts =
        L"提示确定取消关闭是否关闭客户端?版本号：设置软件教程检查更新问题反馈关于我们微软雅黑";
    // This count is pango's own verdict on the whole string. The loop below checks each character
    // by its pixels and does not depend on that count.
    EXPECT_EQ(STextLayout(cr, font, texts, -1, DT_SINGLELINE).UnknownGlyphs(), 0);
    for (wchar_t c : texts)
    {
        auto glyph = picture(SStringW(1, c));
        EXPECT_FALSE(SamePixels(glyph->GetCurrentBitmap(), box->GetCurrentBitmap()))
            << S_CW2A(SStringW(1, c));
        // A blank picture would also differ from the box, so the glyph must have left some ink as
        // well.
        EXPECT_FALSE(InkOf(glyph->GetCurrentBitmap()).IsRectEmpty());
    }
}

TEST_F(TextTest, FontDescriptions)
{
    FontDesc d;
    // The string has a space after a comma and a capital letter in "Bold"; both are accepted.
    ASSERT_TRUE(FontDesc::Parse(L"face:宋体, size:20,Bold:1,underline:0", d));
    EXPECT_EQ(d.face, L"宋体");
    EXPECT_EQ(d.size, 20);
    EXPECT_TRUE(d.bold);
    EXPECT_FALSE(d.underline);
    // Starts as a copy of a good description, so that the comparison below shows whether a refused
    // string changed the output. A negative size and an unknown key are both refused.
    FontDesc kept = d;
    EXPECT_FALSE(FontDesc::Parse(L"size:-3", kept));
    EXPECT_FALSE(FontDesc::Parse(L"colour:1", kept));
    EXPECT_EQ(kept, d);
    FontDesc back;
    ASSERT_TRUE(FontDesc::Parse(d.ToString(), back));
    EXPECT_EQ(back, d);
    // The mapping ignores case and knows the face by its Chinese and its English name. A family it
    // has no entry for comes back unchanged.
    EXPECT_EQ(SFont::MapFamily(L"微软雅黑"), L"WenQuanYi Micro Hei");
    EXPECT_EQ(SFont::MapFamily(L"microsoft yahei"), L"WenQuanYi Micro Hei");
    EXPECT_EQ(SFont::MapFamily(L"DejaVu Serif"), L"DejaVu Serif");

    // Bold text is wider than regular text of the same size.
    auto regular = Canvas(10, 10, Font(14));
    CAutoRefPtr<IFont> bold;
    FontDesc bd;
    bd.bold = true;
    ASSERT_EQ(m_factory->CreateFont(&bold, bd), S_OK);
    auto heavy = Canvas(10, 10, bold);
    EXPECT_GE(heavy->MeasureText(L"Software upgrade").cx, regular->MeasureText(L"Software upgrade").cx);
}

TEST_F(TextTest, TextsDrawnCutAreRecordedWithWhatTheyNeeded)
{
    auto font = Font(14);
    auto rt = Canvas(400, 200, font);
    const SStringW text = L"then enter the connection code 是否关闭客户端?";
    const CSize oneLine = rt->MeasureText(text);
    const CSize wrapped = rt->MeasureText(text, 150, DT_WORDBREAK);
    // The cases below use boxes 150 wide and would prove nothing if the text fitted on one line of
    // that width.
    ASSERT_GT(oneLine.cx, 150);
    struct Case
    {
        const char* what;
        CRect box;
        UINT format;
        bool cut;
        bool ellipsis;
        // The size the whole text takes under the case's format: one full line, or the lines
        // wrapped at the width of the box. It stays empty where nothing is cut.
        CSize needed;
    } cases[] = {
        {"one line that fits", CRect(0, 0, oneLine.cx, oneLine.cy), DT_SINGLELINE, false, false, CSize()},
        {"one line, narrower", CRect(0, 0, 150, oneLine.cy), DT_SINGLELINE, true, false, oneLine},
        {"one line, ellipsis", CRect(0, 0, 150, oneLine.cy), DT_SINGLELINE | DT_END_ELLIPSIS, true, true, oneLine},
        {"wrapped lines that fit", CRect(0, 0, 150, wrapped.cy), DT_WORDBREAK, false, false, CSize()},
        {"wrapped, one line high", CRect(0, 0, 150, oneLine.cy), DT_WORDBREAK, true, false, wrapped},
        {"wrapped, ellipsis", CRect(10, 20, 160, 20 + oneLine.cy), DT_WORDBREAK | DT_END_ELLIPSIS, true, true, wrapped},
        {"one line a little taller than its box", CRect(0, 0, oneLine.cx, oneLine.cy - 2), DT_SINGLELINE | DT_VCENTER,
         false, false, CSize()},
    };
    // Shifts all drawing, so a record in box coordinates can be told from one in canvas
    // coordinates: the box starting at (10,20) must be recorded as starting at (15,27).
    rt->SetViewportOrg(CPoint(5, 7));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        rt->RecordTextCuts(true);
        // DrawText gets a pointer to the rectangle, so it is given a copy and c.box stays as
        // written for the comparison below.
        CRect box = c.box;
        rt->DrawText(text, &box, c.format);
        const std::vector<STextCut> cuts = rt->TakeTextCuts();
        // At most one record is expected each time, so those of the previous case must be gone by
        // now. A single line that lacks just two pixels of height does not count as cut.
        ASSERT_EQ(cuts.size(), c.cut ? 1u : 0u);
        if (!c.cut)
            continue;
        EXPECT_EQ(cuts[0].text, text);
        CRect onCanvas = c.box;
        onCanvas.OffsetRect(CPoint(5, 7));
        EXPECT_EQ(cuts[0].box, onCanvas) << "where it was drawn on the canvas";
        EXPECT_EQ(cuts[0].ellipsis, c.ellipsis);
        EXPECT_EQ(cuts[0].needed, c.needed);
    }
    // Off, nothing is kept.
    rt->RecordTextCuts(false);
    // The text is known to be wider than 150, so a box of 20 would certainly give a record if
    // recording were on.
    CRect narrow(0, 0, 20, 20);
    rt->DrawText(text, &narrow, DT_SINGLELINE);
    EXPECT_TRUE(rt->TakeTextCuts().empty());
}
