// A host paints its window tree on its canvas and shows what changed in its SDL window (dummy
// driver: the software renderer); a translucent host shows the kit windows beneath it.
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SOUI;

namespace
{
// COLORREF holds alpha in the top byte and red in the lowest, so kRed is 0xFF0000FF. These
// constants fit readings by CanvasAt; ShownAt puts red at the other end and gives 0xFF0000 for the
// same colour, so its results are compared with plain hex numbers instead.
const COLORREF kRed = RGBA(255, 0, 0, 255), kGreen = RGBA(0, 255, 0, 255), kBlue = RGBA(0, 0, 255, 255);
const COLORREF kWhite = RGBA(255, 255, 255, 255), kClear = 0;

// Reads what the host drew, before SDL has any part in it, so a test can check the painting apart
// from the presenting. There is no null check: the host must have a canvas by now.
COLORREF CanvasAt(SHostWnd* host, int x, int y)
{
    return host->GetCanvas()->GetCurrentBitmap()->GetPixel(x, y);
}

// The pixel the SDL window shows, as 0xRRGGBB.
Uint32 ShownAt(SHostWnd* host, int x, int y)
{
    SdlPresenter* p = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
    // A valid result has its top byte cleared, so 0xDEADBEEF cannot be mistaken for a pixel: a
    // missing presenter or a failed read makes the caller's comparison fail.
    if (!p)
        return 0xDEADBEEF;
    SDL_Rect r{x, y, 1, 1};
    Uint32 px = 0;
    if (SDL_RenderReadPixels(p->Renderer(), &r, SDL_PIXELFORMAT_ARGB8888, &px, 4) != 0)
        return 0xDEADBEEF;
    return px & 0xFFFFFF;
}

// GoogleTest builds a new fixture for each test, so each one has its own kit. A failed assertion
// in SetUp keeps the test body from running on a kit that did not start.
class Paint : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(kit.Started()); }
    KitFixture kit;
};
} // namespace

// The canvas is read straight after Build, with no pump between, so the tree must be painted on it
// by then. The white child ends at y 80 and the root has no background, which leaves the strip
// below clear: there a hidden window or a skin is judged against 0 rather than against white.
TEST_F(Paint, ChildrenPaintInZOrderClippedToTheirRectangles)
{
    SXmlDoc skins;
    ASSERT_TRUE(skins.LoadString(L"<skin><colorrect name=\"paint_sk\" normalColor=\"#00ffff\"/></skin>"));
    SUiContext::Get().Skins().GlobalPool()->LoadSkins(skins.Root(), &SUiContext::Get());
    SHostWnd* host = kit.Build(L"<SOUI title=\"p\" width=\"100\" height=\"100\"><root>"
                               L"<window pos=\"0,0\" size=\"100,80\" colorBkgnd=\"#ffffff\"/>"
                               L"<window name=\"a\" pos=\"10,10\" size=\"40,40\" colorBkgnd=\"#ff0000\">"
                               // reaches beyond its parent: cut at a's edge
                               L"<window name=\"inner\" pos=\"20,20\" size=\"40,40\" colorBkgnd=\"#0000ff\"/></window>"
                               L"<window name=\"b\" pos=\"45,45\" size=\"30,30\" colorBkgnd=\"#00ff00\"/>"
                               L"<window name=\"gone\" pos=\"0,80\" size=\"20,20\" colorBkgnd=\"#ff0000\" show=\"0\"/>"
                               L"<window name=\"skinned\" pos=\"60,85\" size=\"20,10\" skin=\"paint_sk\"/>"
                               L"</root></SOUI>");
    ASSERT_NE(host, nullptr);
    // Child positions count from the parent: inner starts at 10 + 20 = 30 and would reach 70, but
    // a ends at 50. So 35,35 is inner's, 47,47 lies in both inner and b and goes to the later b,
    // and 55,35, inside inner's uncut rectangle but outside a, must show the white window.
    const struct
    {
        int x, y;
        COLORREF want;
        const char* why;
    } cases[] = {
        {5, 5, kWhite, "the first child"},
        {15, 15, kRed, "a over the first child"},
        {35, 35, kBlue, "a's child over a"},
        {47, 47, kGreen, "b, a later sibling, over a's child"},
        {55, 35, kWhite, "a's child clipped to a"},
        {65, 65, kGreen, "b"},
        {10, 90, kClear, "a hidden window paints nothing"},
        {70, 90, RGBA(0, 255, 255, 255), "a skin"},
        {70, 97, kClear, "nothing beside it"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanvasAt(host, c.x, c.y), c.want) << c.why;
}

TEST_F(Paint, OnlyTheChangedRectangleTravelsAndIsShown)
{
    SHostWnd* host = kit.Build(L"<SOUI title=\"p\" width=\"120\" height=\"80\"><root colorBkgnd=\"#ffffff\">"
                               L"<window name=\"a\" pos=\"10,20\" size=\"30,20\" colorBkgnd=\"#ff0000\"/>"
                               L"</root></SOUI>");
    ASSERT_NE(host, nullptr);
    kit.Pump();
    SdlPresenter* p = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ShownAt(host, 15, 25), 0xFF0000u);
    EXPECT_EQ(ShownAt(host, 100, 60), 0xFFFFFFu);

    kit.Find(L"a")->SetAttribute(L"colorBkgnd", L"#0000ff");
    kit.Pump();
    // The upload must match the changed window's own rectangle, 10,20 and 30 by 20. A full repaint
    // would give 0,0 and 120 by 80 with the same pixels on show, so the pixel checks alone would
    // not notice it.
    const SDL_Rect up = p->LastUpload();
    EXPECT_EQ(up.x, 10);
    EXPECT_EQ(up.y, 20);
    EXPECT_EQ(up.w, 30);
    EXPECT_EQ(up.h, 20);
    EXPECT_EQ(ShownAt(host, 15, 25), 0x0000FFu);
    EXPECT_EQ(ShownAt(host, 100, 60), 0xFFFFFFu) << "the rest stays as it was";
}

// Red at alpha 0x80 is kept as 255 * 128 / 255 = 128 once premultiplied, and over black it should
// be shown as 128. If those pixels were blended as straight alpha, they would be multiplied a
// second time, to 128 * 128 / 255 = 64.
TEST_F(Paint, TranslucentPixelsAreShownAtTheirOwnStrength)
{
    // The canvas keeps premultiplied pixels; the software renderer blends straight alpha only.
    SHostWnd* host = kit.Build(L"<SOUI title=\"p\" width=\"40\" height=\"40\"><root colorBkgnd=\"#ff000080\"/>"
                               L"</SOUI>");
    ASSERT_NE(host, nullptr);
    kit.Pump();
    SdlPresenter* p = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
    ASSERT_NE(p, nullptr);
    if (p->Premultiplied())
        GTEST_SKIP() << "this renderer blends premultiplied pixels itself";
    const Uint32 shown = ShownAt(host, 20, 20);
    EXPECT_NEAR(static_cast<int>(shown >> 16), 128, 2) << std::hex << shown;
    EXPECT_EQ(shown & 0xFFFF, 0u);
}

TEST_F(Paint, TextIsDrawnInItsColour)
{
    SHostWnd* host = kit.Build(L"<SOUI title=\"p\" width=\"200\" height=\"40\"><root colorBkgnd=\"#ffffff\">"
                               L"<window name=\"zh\" pos=\"0,0\" size=\"100,40\" text=\"中文字\" colorText=\"#000000\"/>"
                               L"<window name=\"en\" pos=\"100,0\" size=\"100,40\" text=\"Latin\" colorText=\"#000000\"/>"
                               L"</root></SOUI>");
    ASSERT_NE(host, nullptr);
    for (const wchar_t* name : {L"zh", L"en"})
    {
        const CRect r = kit.Find(name)->GetWindowRect();
        // Counts pixels whose red, the low byte, is under 128: the white ground gives 255 and
        // black ink near 0. More than 20 of the 4000 pixels shows that glyphs were drawn, without
        // tying the test to a font's shapes.
        int dark = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                dark += (CanvasAt(host, x, y) & 0xFF) < 128;
        EXPECT_GT(dark, 20) << "ink of " << S_CW2A(name);
    }
}

TEST_F(Paint, ATranslucentHostShowsTheKitWindowsBeneathIt)
{
    SHostWnd* below = kit.Build(L"<SOUI title=\"b\" width=\"100\" height=\"100\"><root colorBkgnd=\"#ff0000\"/></SOUI>");
    ASSERT_NE(below, nullptr);
    // The mask stands at 50,50, so its pixel 10,10 is over the red host while 60,60 lies beyond
    // that host's 100 by 100. Black at alpha 0x80 lets 127/255 of what is beneath through: 255
    // becomes 127, the 0x7F expected below.
    SHostWnd* mask = kit.Build(L"<SOUI title=\"m\" width=\"100\" height=\"100\" translucent=\"1\">"
                               L"<root colorBkgnd=\"#00000080\"/></SOUI>",
                               50, 50, 0, below->m_hWnd);
    ASSERT_NE(mask, nullptr);
    kit.Pump();
    const struct
    {
        int x, y;
        Uint32 want;
        const char* why;
    } cases[] = {
        {10, 10, 0x7F0000, "the red window, dimmed by half"},
        {60, 60, 0x000000, "nothing beneath: the bare screen"},
    };
    for (const auto& c : cases)
    {
        const Uint32 shown = ShownAt(mask, c.x, c.y);
        EXPECT_NEAR(static_cast<int>(shown >> 16), static_cast<int>(c.want >> 16), 2) << c.why << std::hex << shown;
        EXPECT_EQ(shown & 0xFFFF, 0u) << c.why;
    }
    // A change beneath shows through.
    below->GetRoot()->SetAttribute(L"colorBkgnd", L"#00ff00");
    kit.Pump();
    EXPECT_NEAR(static_cast<int>((ShownAt(mask, 10, 10) >> 8) & 0xFF), 0x7F, 2);
    // The mask paints first and draws the window beneath on its way: that window still shows it.
    mask->GetRoot()->SetAttribute(L"colorBkgnd", L"#00000040");
    // Both hosts are changed before one pump. If drawing the lower window for the mask used up
    // that window's pending change, its own SDL window would go on showing the old green.
    below->GetRoot()->SetAttribute(L"colorBkgnd", L"#0000ff");
    kit.Pump();
    EXPECT_EQ(ShownAt(below, 10, 10), 0x0000FFu);
    // The window beneath moves away: the mask shows the bare screen there.
    SetWindowPos(below->m_hWnd, nullptr, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    kit.Pump();
    EXPECT_EQ(ShownAt(mask, 10, 10), 0x000000u);

    ScratchDir dir;
    const std::string png = (dir.Path() / "m.png").string();
    ASSERT_TRUE(kit.SavePng(mask, png));
    CAutoRefPtr<IBitmap> saved;
    ASSERT_EQ(SUiContext::Get().RenderFactory()->LoadBitmapFromFile(&saved, S_CA2W(png)), S_OK);
    // The mask's own pixel here has alpha 0x40, so an alpha of 255 shows that the picture holds
    // the mask put together with the screen, not its bare canvas.
    EXPECT_EQ(saved->GetPixel(60, 60), RGBA(0, 0, 0, 255)) << "saved as shown";
}

TEST_F(Paint, AWindowWiderOrTallerThanAnyCanvasIsDrawnUpToTheCanvasLimit)
{
    // The layout's own size, and a size given afterwards, each past what a canvas holds.
    for (const wchar_t* xml : {L"<SOUI width=\"40000\" height=\"100\"><root colorBkgnd=\"#ff0000\"/></SOUI>",
                               L"<SOUI width=\"100\" height=\"40000\"><root colorBkgnd=\"#ff0000\"/></SOUI>"})
    {
        SHostWnd* host = kit.Build(xml);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(kit.Pump());
        RECT rc{};
        GetClientRect(host->m_hWnd, &rc);
        EXPECT_LE(rc.right, SHostWnd::kMaxCanvasSide);
        EXPECT_LE(rc.bottom, SHostWnd::kMaxCanvasSide);
        ASSERT_NE(host->GetCanvas(), nullptr);
        EXPECT_EQ(CanvasAt(host, 50, 50), kRed);

        SetWindowPos(host->m_hWnd, nullptr, 0, 0, 50000, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        host->PaintNow();
        ASSERT_TRUE(kit.Pump());
        IRenderTarget* canvas = host->GetCanvas();
        ASSERT_NE(canvas, nullptr);
        // The width asked for is past the limit, so it must come out as exactly the limit.
        EXPECT_EQ(canvas->GetSize().cx, SHostWnd::kMaxCanvasSide);
        DestroyWindow(host->m_hWnd);
    }
}

TEST_F(Paint, ALayoutAskedForIsCarriedOutBeforeTheNextPaint)
{
    // Each case changes what a window's place depends on; nobody lays the tree out: the host's
    // next paint does, and shows the window (green, its text too) at its new place.
    const struct
    {
        const wchar_t* why;
        const wchar_t* children;
        const wchar_t* changed; // the window whose place follows
        // Both are functions because they look windows up by name: the tree exists only once the
        // loop has built the case's host, and the expected rectangle may depend on the change.
        std::function<void()> change;
        std::function<CRect()> want;
    } cases[] = {
        {L"a window hidden when the layout was made is shown",
         L"<window name=\"late\" pos=\"10,10\" size=\"20,20\" colorBkgnd=\"#00ff00\" visible=\"0\"/>", L"late",
         [&] { kit.Find(L"late")->SetVisible(TRUE); }, [] { return CRect(10, 10, 30, 30); }},
        {L"a hidden window shown in a row moves the windows after it",
         L"<window layout=\"hbox\" pos=\"0,0\" size=\"-2,-2\">"
         L"<window name=\"late\" size=\"30,20\" visible=\"0\"/>"
         L"<window name=\"next\" size=\"20,20\" colorBkgnd=\"#00ff00\"/></window>",
         L"next", [&] { kit.Find(L"late")->SetVisible(TRUE); }, [] { return CRect(30, 0, 50, 20); }},
        {L"a text sized -1 takes a longer text",
         L"<window name=\"txt\" pos=\"10,10\" size=\"-1,-1\" text=\"a\" colorBkgnd=\"#00ff00\" colorText=\"#00ff00\"/>",
         L"txt", [&] { kit.Find(L"txt")->SetWindowText(L"a longer text"); },
         [&]
         {
             // Asked for after the change, so the expected size is that of the longer text,
             // whatever the font makes of it.
             const CSize want = kit.Find(L"txt")->GetDesiredSize();
             return CRect(CPoint(10, 10), want);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(S_CW2A(c.why));
        SHostWnd* host = kit.Build(L"<SOUI title=\"p\" width=\"200\" height=\"60\"><root colorBkgnd=\"#ffffff\">" +
                                   std::wstring(c.children) + L"</root></SOUI>");
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(kit.Pump());
        SWindow* w = kit.Find(c.changed);
        const CRect before = w->GetWindowRect();
        c.change();
        ASSERT_TRUE(kit.Pump());
        const CRect want = c.want();
        // Guards the test itself: were the place unchanged, the checks below would pass with no
        // new layout done. In the row case, for example, next goes from x 0 to x 30.
        ASSERT_FALSE(want == before) << "the case changes nothing";
        const CRect now = w->GetWindowRect();
        EXPECT_TRUE(now == want) << now.left << "," << now.top << "," << now.right << "," << now.bottom << " for "
                                 << want.left << "," << want.top << "," << want.right << "," << want.bottom;
        EXPECT_EQ(host->GetRoot()->PendingLayouts(), 0);
        // Shown where the window now is, up to its far edge.
        EXPECT_EQ(ShownAt(host, want.left + 1, want.top + 1), 0x00FF00u);
        // The right and bottom edges are exclusive, so this is the last pixel but one each way.
        // Text painted in the ground's green cannot spoil the reading, and a paint cut to the old,
        // smaller rectangle would leave white here.
        EXPECT_EQ(ShownAt(host, want.right - 2, want.bottom - 2), 0x00FF00u);
        DestroyWindow(host->m_hWnd);
    }
}
