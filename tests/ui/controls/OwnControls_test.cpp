// The program's own controls as the kit builds them from layouts: registered under their names,
// attributes through the kit, input from the host, painting on the host's canvas.
#include "ui/controls/SCtrlBlurWindow.h"
#include "ui/controls/SCtrlIConEx.h"
#include "ui/controls/SCtrlImgCore.h"
#include "ui/controls/SStarsRating.h"
#include "ui/startup/ProgramClasses.h"

#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ProgramSkins.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Exact opaque values: the tests compare whole pixels, alpha included, so a half-transparent white
// would not count as white.
const COLORREF kWhite = RGBA(255, 255, 255, 255), kBlack = RGBA(0, 0, 0, 255);

// Starts each test with the kit running, the program's classes registered and its skins loaded.
// That order matters to Build, which can only make controls whose layout names the factory already
// knows, and to layouts that name a skin such as gs_star1.
class OwnControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT that fails in SetUp also makes gtest skip the test body, so the tests may use
        // kit without checking it again.
        ASSERT_TRUE(kit.Started());
        RegisterProgramClassesBeforeWebEngine();
        RegisterProgramClassesAfterWebEngine();
        SStarsRating::EnsureRegistered();
        // A fatal failure inside a helper only returns from that helper. This macro carries it
        // over to SetUp, so no test runs with half the skins.
        ASSERT_NO_FATAL_FAILURE(LoadProgramSkins());
    }
    // The providers hang on the shared SUiContext and not on the fixture, so the next test would
    // still find them if they stayed.
    void TearDown() override { SUiContext::Get().Providers().RemoveAll(); }

    // Wraps the given controls in a window with an opaque white root. White is thus what a pixel
    // check finds wherever no control has painted, and positions in the layouts are also canvas
    // coordinates.
    SHostWnd* Build(const std::wstring& controls, int w = 300, int h = 200)
    {
        return kit.Build(L"<SOUI title=\"own\" width=\"" + std::to_wstring(w) + L"\" height=\"" +
                         std::to_wstring(h) + L"\"><root colorBkgnd=\"#ffffff\">" + controls + L"</root></SOUI>");
    }
    // Reads the host's own canvas and not the screen, so what the display shows plays no part.
    static COLORREF At(SHostWnd* host, int x, int y) { return host->GetCanvas()->GetCurrentBitmap()->GetPixel(x, y); }
    // The right column and the bottom row are left out, as usual for CRect: (10, 10, 29, 110)
    // covers 19 * 100 = 1900 pixels. An empty rectangle counts 0.
    static int Count(SHostWnd* host, const CRect& r, COLORREF c)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += At(host, x, y) == c;
        return n;
    }

    KitFixture kit;
};
} // namespace

TEST_F(OwnControls, EachClassIsMadeByItsLayoutName)
{
    const struct
    {
        const wchar_t* name;
        // The lambdas capture nothing and so convert to plain function pointers. Each one checks
        // the real C++ type, which the class name alone would not prove.
        bool (*is)(SObject*);
    } cases[] = {
        {L"starsrating", [](SObject* o) { return dynamic_cast<SStarsRating*>(o) != nullptr; }},
        {L"ctrlimgcore", [](SObject* o) { return dynamic_cast<SCtrlImgCore*>(o) != nullptr; }},
        {L"ctrlblurwindow", [](SObject* o) { return dynamic_cast<SCtrlBlurWindow*>(o) != nullptr; }},
        {L"iconex", [](SObject* o) { return dynamic_cast<SCtrlIConEx*>(o) != nullptr; }},
    };
    for (const auto& c : cases)
    {
        // The caller owns what the factory makes, hence the unique_ptr.
        std::unique_ptr<SObject> o(SObjectFactory::Get().CreateObject(c.name));
        ASSERT_TRUE(o) << S_CW2A(c.name);
        EXPECT_TRUE(c.is(o.get())) << S_CW2A(c.name);
        EXPECT_TRUE(o->IsClass(c.name));
        EXPECT_TRUE(o->IsClass(L"window")) << "still a kit window";
        // iconex sits on the kit's icon and the others directly on window. IsClass(L"window")
        // holds for iconex too, so it follows the whole chain of bases and not just the nearest
        // one.
        EXPECT_EQ(SObjectFactory::Get().BaseName(c.name), std::wstring(c.name) == L"iconex" ? L"icon" : L"window");
    }
    // A second registration changes nothing (the factory never replaces a name).
    SStarsRating::EnsureRegistered();
    std::unique_ptr<SObject> again(SObjectFactory::Get().CreateObject(L"starsrating"));
    EXPECT_TRUE(dynamic_cast<SStarsRating*>(again.get()));
}

TEST_F(OwnControls, StarsMeasureFollowThePointerAndPaint)
{
    SHostWnd* host = Build(L"<starsrating name=\"stars\" pos=\"10,20\" size=\"-1,-1\" starfore=\"gs_star1\" "
                           L"starchoose=\"gs_star2\" stargap=\"4\" starnums=\"5\" starchoosenums=\"1\"/>");
    ASSERT_NE(host, nullptr);
    auto* stars = dynamic_cast<SStarsRating*>(kit.Find(L"stars"));
    ASSERT_NE(stars, nullptr);
    const CSize star = SUiContext::Get().Skins().GetSkin(L"gs_star1", 100)->GetSkinSize();
    // Gaps lie only between stars: five stars have four gaps, which adds 4 * 4 = 16 pixels to the
    // width.
    EXPECT_EQ(stars->GetWindowRect(), CRect(10, 20, 10 + 5 * star.cx + 4 * 4, 20 + star.cy)) << "the -1 size is the row's";
    const COLORREF gold = RGBA(0xFF, 0xB4, 0x00, 0xFF), grey = RGBA(0xE0, 0xE0, 0xE0, 0xFF);
    const int cy = 20 + star.cy / 2;
    // One star and its gap make a step of star.cx + 4, counted from the control's left edge at 10.
    auto centre = [&](int i) { return 10 + i * (star.cx + 4) + star.cx / 2; };
    EXPECT_EQ(At(host, centre(0), cy), gold);
    EXPECT_EQ(At(host, centre(1), cy), grey);

    const struct
    {
        // With a step of star.cx + 4, two pixels into the second step choose 2 stars and offset 0
        // chooses 1. The fourth move lies 14 pixels beyond the row's end and must leave the 5
        // chosen before it. The last one shows that the count also goes down again.
        int x; // from the client left
        int chosen;
    } moves[] = {{star.cx + 4 + 2, 2}, {0, 1}, {4 * (star.cx + 4) + 1, 5}, {5 * (star.cx + 4) + 10, 5}, {1, 1}};
    for (const auto& m : moves)
    {
        // All moves go to the same control, so each row starts from the count the row before it
        // left.
        kit.Move(host, 10 + m.x, cy);
        EXPECT_EQ(stars->GetChooseNums(), m.chosen) << m.x;
    }
    kit.Move(host, 10 + 2 * (star.cx + 4) + 1, cy);
    ASSERT_EQ(stars->GetChooseNums(), 3);
    EXPECT_EQ(At(host, centre(2), cy), gold) << "the move repainted the row";
    EXPECT_EQ(At(host, centre(3), cy), grey);
    // Attribute names match in any case and numbers may be hexadecimal: 0x10 makes the gap 16, so
    // the four gaps take 64.
    EXPECT_EQ(stars->SetAttribute(L"StarGap", L"0x10"), S_OK);
    EXPECT_EQ(stars->GetDesiredSize().cx, 5 * star.cx + 4 * 16);
    // The sides are left, top, right, bottom: 3 + 5 = 8 is added to the width and 2 + 4 = 6 to the
    // height.
    EXPECT_EQ(stars->SetAttribute(L"padding", L"3,2,5,4"), S_OK);
    EXPECT_EQ(stars->GetDesiredSize(), CSize(5 * star.cx + 4 * 16 + 8, star.cy + 6)) << "inner margins count";
    // 200 means 200 percent. The height was star.cy + 6 and doubles to 2 * star.cy + 12.
    host->GetRoot()->SendSwndMessage(UM_SET_SCALE, 200);
    EXPECT_EQ(stars->GetDesiredSize().cy, 2 * star.cy + 12) << "skins and margins at the new scale";
    // S_FALSE does not mean refused here: the name is taken, as the next check shows.
    EXPECT_EQ(stars->SetAttribute(L"name", L"renamed"), S_FALSE) << "other names go to the kit window";
    EXPECT_EQ(stars->GetName(), L"renamed");
}

TEST_F(OwnControls, CodePictureShowsItsTextAndRefusesWhatItCannotEncode)
{
    SHostWnd* host = Build(L"<ctrlimgcore name=\"qr\" pos=\"10,10\" size=\"138,100\" codetype=\"qrcode\" "
                           L"codetext=\"vnsm://pair?code=12345678\" keepAspect=\"1\"/>");
    ASSERT_NE(host, nullptr);
    auto* qr = dynamic_cast<SCtrlImgCore*>(kit.Find(L"qr"));
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(qr->Painter().CodePicture());
    // keepAspect: a square code in the middle, the black mask on both sides.
    const CRect code(29, 10, 129, 110);
    // The bounds are loose on purpose: how many modules are dark depends on the encoding, and only
    // a clear presence of both colours matters.
    EXPECT_GT(Count(host, code, kWhite), 1000);
    EXPECT_GT(Count(host, code, kBlack), 1000);
    EXPECT_EQ(Count(host, CRect(10, 10, 29, 110), kBlack), 19 * 100);
    // Unlike attribute names, the values of codetype are compared with their case.
    EXPECT_EQ(qr->SetAttribute(L"codetype", L"QR"), S_FALSE) << "names are exact";
    EXPECT_EQ(qr->SetAttribute(L"codetype", L"ean"), S_OK);
    // The text is encoded when it is set, under the type in force by then. A refusal also drops
    // the picture made earlier.
    EXPECT_EQ(qr->SetAttribute(L"codetext", L"not digits"), S_FALSE);
    EXPECT_FALSE(qr->Painter().CodePicture());
    // Nothing is pumped between the attribute and this read, so the canvas must already show the
    // change.
    EXPECT_EQ(Count(host, code, kBlack), 100 * 100) << "no code: the mask alone";
    // The direct setters answer 0 for success, where the attribute answers S_OK. The earlier
    // refusal leaves nothing behind that blocks a new code.
    EXPECT_EQ(qr->SetCodeType(L"qr"), 0);
    EXPECT_EQ(qr->SetCodeText(L"again"), 0);
    EXPECT_GT(Count(host, code, kWhite), 1000);
}

TEST_F(OwnControls, BlurSoftensOnlyWhatLiesUnderIt)
{
    // A black block whose edge at x = 100 runs under the blur window and, lower down, beside it.
    SHostWnd* host = Build(L"<window pos=\"0,0\" size=\"100,200\" colorBkgnd=\"#000000\"/>"
                           L"<ctrlblurwindow name=\"blur\" pos=\"50,0\" size=\"100,100\"/>");
    ASSERT_NE(host, nullptr);
    auto* blur = dynamic_cast<SCtrlBlurWindow*>(kit.Find(L"blur"));
    ASSERT_NE(blur, nullptr);
    // The layout names no radius, so this is the default.
    EXPECT_FLOAT_EQ(blur->GetBlurRadius(), 10.0f);
    // The black block ends with column 99, so x = 100 is the first white column. It lies in the
    // middle of the blur window, where black from the left mixes into it and gives a grey.
    const COLORREF underEdge = At(host, 100, 50);
    EXPECT_NE(underEdge, kBlack);
    EXPECT_NE(underEdge, kWhite);
    // The same column at y = 150, below the blur window's bottom edge at 100.
    EXPECT_EQ(At(host, 100, 150), kWhite) << "beside the window nothing is blurred";
    EXPECT_EQ(At(host, 99, 150), kBlack);

    // The result is S_OK even for text that is no number, so only the radius tells whether the
    // value was taken.
    EXPECT_EQ(blur->SetAttribute(L"blur", L"abc"), S_OK);
    EXPECT_FLOAT_EQ(blur->GetBlurRadius(), 10.0f) << "no number: the radius stays";
    EXPECT_EQ(blur->SetAttribute(L"BLUR", L"0"), S_OK);
    EXPECT_EQ(At(host, 100, 50), kWhite) << "radius 0 paints the canvas back unblurred";
    EXPECT_EQ(At(host, 99, 50), kBlack);
}

TEST_F(OwnControls, IconLoadsAtTheScaleAndDrawsCentred)
{
    SHostWnd* host = Build(L"<iconex name=\"logo\" pos=\"10,10\" size=\"20,40\" src2=\"ICON_LOGO:32\"/>"
                           L"<iconex name=\"big\" pos=\"100,10\" size=\"60,60\" src2=\"ICON_LOGO:24\"/>");
    ASSERT_NE(host, nullptr);
    auto* logo = dynamic_cast<SCtrlIConEx*>(kit.Find(L"logo"));
    auto* big = dynamic_cast<SCtrlIConEx*>(kit.Find(L"big"));
    ASSERT_TRUE(logo && big);
    ASSERT_TRUE(logo->GetIcon());
    // The bitmap keeps the 32 pixels asked for in src2. Fitting it into the narrower box happens
    // when it is painted.
    EXPECT_EQ(logo->GetIcon()->Width(), 32u);
    // 32 x 32 in 20 x 40: 20 x 20, centred vertically (rows 20 .. 40 of the window).
    EXPECT_EQ(At(host, 20, 18), kWhite) << "above the icon";
    EXPECT_NE(At(host, 20, 30), kWhite) << "the icon";
    EXPECT_EQ(At(host, 20, 41), kWhite) << "below the icon";
    const struct
    {
        // The loaded size is 24 * scale / 100: 36 at 150 and 48 at 200. Going back to 100 must
        // give 24 again, so the size is worked out from src2 and not from the bitmap loaded last.
        int scale, size;
    } scales[] = {{150, 36}, {200, 48}, {100, 24}};
    for (const auto& c : scales)
    {
        host->GetRoot()->SendSwndMessage(UM_SET_SCALE, c.scale);
        // Asked for anew after each change, since the control may hold another bitmap by then.
        ASSERT_TRUE(big->GetIcon());
        EXPECT_EQ(static_cast<int>(big->GetIcon()->Width()), c.size) << c.scale;
    }
    // An icon given directly is shown and kept by the caller; src2 no longer applies.
    CAutoRefPtr<IBitmap> own = IconCore::LoadIcon(L"ICON_LOGO", 16, 16);
    big->SetIcon(own);
    // The same object and not a copy. The source name is emptied with it, which leaves nothing to
    // reload from.
    EXPECT_EQ(big->GetIcon(), own.get());
    EXPECT_TRUE(big->Core().SourceName().empty());
    // The table above ended at 100, so 150 is a real change of scale and would have brought a
    // 36-pixel bitmap from the old src2.
    host->GetRoot()->SendSwndMessage(UM_SET_SCALE, 150);
    EXPECT_EQ(big->GetIcon(), own.get()) << "not reloaded";
}
