// The controls' pictures from the program's own resources: the icon set, star skins, header texts.
#include "ui/controls/HeaderItems.h"
#include "ui/controls/IconCore.h"
#include "ui/controls/StarRatingCore.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/STranslator.h"
#include "platform/soui/res/SUiContext.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Resources, skins, strings and translators all hang off the one global SUiContext, so each test
// gets it reset, with a render factory and a file provider installed.
class ControlSkinsTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, while TearDown still runs and clears
    // the half-built context.
    void SetUp() override
    {
        SUiContext::Reset();
        CAutoRefPtr<IRenderFactory> factory;
        ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
        SUiContext::Get().SetRenderFactory(factory);
        CAutoRefPtr<IResProvider> files;
        ASSERT_EQ(CreateResProvider(RES_FILE, &files), S_OK);
        // The wide literal in front joins with the macro into one wide string, so the macro has to
        // expand to a string literal. The path's pointer travels through the integer parameter.
        ASSERT_TRUE(files->Init(reinterpret_cast<WPARAM>(L"" VNSM_UIRES_DIR), 0));
        SUiContext::Get().Providers().AddResProvider(files);
    }
    void TearDown() override { SUiContext::Reset(); }
};
} // namespace

TEST_F(ControlSkinsTest, TheLogoComesInPngSizes)
{
    const auto sizes = IconCore::AvailableSizes(L"ICON_LOGO");
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    // 36 is none of the available sizes, yet the bitmap comes back at exactly the size asked for.
    auto icon = IconCore::LoadIcon(L"ICON_LOGO", 36, 36);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Size(), CSize(36, 36));
    EXPECT_EQ(GetAValue(icon->GetPixel(0, 0)), 0) << "rounded corner";
    EXPECT_EQ(GetAValue(icon->GetPixel(18, 3)), 255) << "the tile itself";
    // An unknown name gives an empty pointer, which callers have to test.
    EXPECT_FALSE(IconCore::LoadIcon(L"NO_SUCH_ICON", 24, 24));
}

// The number after the colon is the size at 100 %, and the loaded width is that base times the
// scale: 24 * 150 / 100 = 36, and 29 * 125 / 100 = 36.25 gives 36. A new scale starts again from
// the base, not from the rounded width, so 29 becomes 58 at 200 %.
TEST_F(ControlSkinsTest, Src2LoadsAtTheScaleAndReloadsOnAChange)
{
    struct Case
    {
        const wchar_t* src2;
        // Without a given size the base is worked back from the default icon: 32 pixels at 200 %
        // make a base of 16, so 200 % gives 32 again, while 32 at 100 % doubles to 64.
        int scale, size, base, after200;
    } cases[] = {
        {L"ICON_LOGO:24", 150, 36, 24, 48},
        {L"ICON_LOGO:24", 100, 24, 24, 48},
        {L"ICON_LOGO:29", 125, 36, 29, 58},
        // Without a size the default icon's width at 100 % is the base: it keeps its size.
        {L"ICON_LOGO", 200, 32, 16, 32},
        {L"ICON_LOGO", 100, 32, 32, 64},
    };
    for (const auto& c : cases)
    {
        IconCore core;
        EXPECT_EQ(core.SetSrc2(c.src2, c.scale), S_FALSE);
        // The source name is kept without its size suffix.
        EXPECT_EQ(core.SourceName(), L"ICON_LOGO");
        ASSERT_TRUE(core.Icon()) << c.scale;
        EXPECT_EQ(static_cast<int>(core.Icon()->Width()), c.size) << c.scale;
        EXPECT_EQ(core.BaseSize(), c.base) << c.scale;
        core.OnScaleChanged(200);
        // The icon is fetched again here, since the change of scale may have replaced the bitmap.
        ASSERT_TRUE(core.Icon());
        EXPECT_EQ(static_cast<int>(core.Icon()->Width()), c.after200) << c.scale;
    }
}

TEST_F(ControlSkinsTest, AnIconSetDirectlyIsShownAndNotReloaded)
{
    IconCore core;
    // A named source is set first, to show that SetIcon forgets it. With the name left in place,
    // the scale change would load the logo over the caller's icon.
    core.SetSrc2(L"ICON_LOGO:24", 100);
    SOUI::CAutoRefPtr<IBitmap> own = IconCore::LoadIcon(L"ICON_LOGO", 20, 20);
    ASSERT_TRUE(own);
    core.SetIcon(own);
    EXPECT_TRUE(core.SourceName().empty());
    core.OnScaleChanged(200);
    EXPECT_EQ(core.Icon(), own.get()) << "the caller's icon stays";

    // Painted centred with its ratio kept: a 20 x 20 icon in 20 x 40.
    CAutoRefPtr<IRenderTarget> rt;
    ASSERT_EQ(SUiContext::Get().RenderFactory()->CreateRenderTarget(&rt, 20, 40), S_OK);
    // The 20 x 20 icon covers rows 10 to 29 of the canvas, so y = 5 and y = 35 stay transparent
    // and y = 11 is opaque.
    core.Paint(rt, CRect(0, 0, 20, 40));
    IBitmap* canvas = rt->GetCurrentBitmap();
    EXPECT_EQ(GetAValue(canvas->GetPixel(10, 5)), 0);
    EXPECT_EQ(GetAValue(canvas->GetPixel(10, 11)), 255);
    EXPECT_EQ(GetAValue(canvas->GetPixel(10, 35)), 0);
}

TEST_F(ControlSkinsTest, StarRowChoosesPaintsAndMeasures)
{
    SXmlDoc skins;
    // The skins must be in the global pool before the attributes below refer to them by name.
    ASSERT_TRUE(SUiContext::Get().Providers().LoadXml(L"UIDEFGLOBAL:global_skin", skins));
    SUiContext::Get().Skins().GlobalPool()->LoadSkins(skins.Root(), &SUiContext::Get());

    StarRatingCore stars;
    CSize size;
    EXPECT_FALSE(stars.DesiredSize(CRect(), size)) << "no star skin: the window's own size";
    EXPECT_FALSE(stars.OnMouseMove(5));
    // Attribute names are accepted in mixed case, and the gap may be hexadecimal: 0x10 is 16
    // pixels.
    struct Attr
    {
        const wchar_t* name;
        const wchar_t* value;
    } attrs[] = {{L"StarFore", L"gs_star1"},
                 {L"starchoose", L"gs_star2"},
                 {L"stargap", L"0x10"},
                 {L"starnums", L"5"},
                 {L"starchoosenums", L"3"}};
    for (const auto& a : attrs)
        EXPECT_EQ(stars.SetAttribute(a.name, a.value), S_OK) << S_CW2A(a.name);
    // An attribute the star row doesn't know is reported as E_NOTIMPL, not swallowed.
    EXPECT_EQ(stars.SetAttribute(L"text", L"x"), E_NOTIMPL);
    ASSERT_TRUE(stars.DesiredSize(CRect(1, 2, 3, 4), size));
    // Four gaps, five stars and 1 + 3 of side padding make 188; the height is 24 plus 2 + 4.
    EXPECT_EQ(size, CSize(4 * 16 + 5 * 24 + 4, 24 + 6)); // 24-pixel stars, gap 16

    // Three chosen (gold) over five grey: the centre of star 3 is gold, of star 4 grey.
    CAutoRefPtr<IRenderTarget> rt;
    ASSERT_EQ(SUiContext::Get().RenderFactory()->CreateRenderTarget(&rt, 200, 24), S_OK);
    stars.Paint(rt, CRect(0, 0, 200, 24));
    // The index counts from 0 and a step is 24 + 16 = 40 pixels, so star 3 has its centre at x =
    // 92.
    auto centre = [&](int i) { return rt->GetCurrentBitmap()->GetPixel(i * 40 + 12, 12); };
    EXPECT_EQ(centre(2), RGBA(0xFF, 0xB4, 0x00, 0xFF));
    EXPECT_EQ(centre(3), RGBA(0xE0, 0xE0, 0xE0, 0xFF));
    EXPECT_EQ(GetAValue(rt->GetCurrentBitmap()->GetPixel(30, 12)), 0) << "the gap stays clear";

    // 45 / 40 falls into the second step, which chooses 2 stars. A position past the last star
    // still returns true although the count doesn't change; false came only while no skin was set.
    EXPECT_TRUE(stars.OnMouseMove(45));
    EXPECT_EQ(stars.GetChooseNums(), 2);
    EXPECT_TRUE(stars.OnMouseMove(500));
    EXPECT_EQ(stars.GetChooseNums(), 2) << "beyond the last star the count stays";
    stars.OnScaleChanged(200);
    ASSERT_TRUE(stars.DesiredSize(CRect(), size));
    EXPECT_EQ(size.cy, 48) << "skins taken again at the new scale";
    // A gap that is no number is accepted and becomes 0, leaving just five stars of 48 pixels.
    EXPECT_EQ(stars.SetAttribute(L"stargap", L"abc"), S_OK);
    ASSERT_TRUE(stars.DesiredSize(CRect(), size));
    EXPECT_EQ(size.cx, 5 * 48);
}

// An item's text is trimmed, looked up in the string table when it names a string, then translated
// in the given context: the first item goes from @string/colname to 名称 to Name. The strings, the
// translator and the language must therefore be in place before Read.
TEST_F(ControlSkinsTest, HeaderItemsFromTheLayout)
{
    SXmlDoc strings, lang, layout;
    ASSERT_TRUE(strings.LoadString(L"<string><colname value=\"名称\"/></string>"));
    SUiContext::Get().Strings().Init(strings.Root());
    ASSERT_TRUE(
        lang.LoadString(L"<language name=\"en\"><context name=\"dlg\"><item src=\"名称\" dst=\"Name\"/>"
                        L"</context></language>"));
    CAutoRefPtr<ITranslator> tr;
    ASSERT_EQ(SUiContext::Get().Translators().CreateTranslator(&tr), S_OK);
    ASSERT_TRUE(tr->Load(lang.Root()));
    ASSERT_TRUE(SUiContext::Get().Translators().InstallTranslator(tr));
    SUiContext::Get().Translators().SetLanguage(L"en");

    ASSERT_TRUE(
        layout.LoadString(L"<header2 matchParent=\"1\"><items>"
                          L"<item width=\"100\" userData=\"7\" sortFlag=\"0x2\"> @string/colname </item>"
                          L"<item width=\"0\">大小</item><item>其他</item></items></header2>"));
    std::vector<HeaderItem> items;
    ASSERT_TRUE(HeaderItems::Read(layout.Root(), L"dlg", items));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, L"Name");
    EXPECT_EQ(items[0].width, 100);
    EXPECT_EQ(items[0].userData, 7u);
    EXPECT_EQ(items[0].sortFlag, 2u);
    // This text has no entry in the translator and passes through unchanged.
    EXPECT_EQ(items[1].text, L"大小");
    // An explicit width of 0 is kept; only a missing one gets the default.
    EXPECT_EQ(items[1].width, 0);
    EXPECT_EQ(items[2].width, 50) << "the default width";

    SXmlDoc bare;
    ASSERT_TRUE(bare.LoadString(L"<header2><item>x</item></header2>"));
    // The vector still holds the three items read above, so this also shows that a failed Read
    // empties it.
    EXPECT_FALSE(HeaderItems::Read(bare.Root(), L"dlg", items)) << "no items child";
    EXPECT_TRUE(items.empty());
}
