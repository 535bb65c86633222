// A small layout shown on a private Xvfb, as X shows it: colour blocks and Chinese and Latin
// text where the layout puts them. The screenshot stays in the test's folder for a person to see.
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/ImportScreen.h"
#include "tests/support/KitFixture.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
int DarkPixels(IBitmap* shot, const CRect& r)
{
    int dark = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            dark += (shot->GetPixel(x, y) & 0xFF) < 100;
    return dark;
}
} // namespace

TEST(PaintGui, XShowsTheLayoutsBlocksAndTexts)
{
    XvfbServer x(400, 300);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    KitFixture kit(false);
    ASSERT_TRUE(kit.Started());
    const int left = 20, top = 30;
    SHostWnd* host = kit.Build(L"<SOUI title=\"画\" width=\"260\" height=\"120\"><root colorBkgnd=\"#ffffff\">"
                               L"<window name=\"red\" pos=\"10,10\" size=\"60,40\" colorBkgnd=\"#ff0000\"/>"
                               L"<window name=\"blue\" pos=\"80,10\" size=\"60,40\" colorBkgnd=\"#0000ff\"/>"
                               L"<window name=\"zh\" pos=\"10,60\" size=\"120,50\" text=\"中文显示\" colorText=\"#000000\"/>"
                               L"<window name=\"en\" pos=\"140,60\" size=\"110,50\" text=\"Latin text\" colorText=\"#000000\"/>"
                               L"</root></SOUI>",
                               left, top);
    ASSERT_NE(host, nullptr);
    auto onScreen = [&](const wchar_t* name)
    {
        CRect r = kit.Find(name)->GetWindowRect();
        r.OffsetRect(left, top);
        return r;
    };
    const std::string path = "SHostWndPaint_gui.png";
    // X shows what was presented once it has handled the requests: look until it does (bounded).
    const CPoint redAt = onScreen(L"red").CenterPoint();
    auto shotShowing = [&](COLORREF want) { return ImportScreenWhen(x, kit, path, redAt, want); };
    // Hidden and shown again, the window is drawn again (X kept nothing of it).
    ASSERT_TRUE(shotShowing(RGBA(255, 0, 0, 255)));
    ShowWindow(host->m_hWnd, SW_HIDE);
    ASSERT_TRUE(shotShowing(RGBA(0, 0, 0, 255)));
    ShowWindow(host->m_hWnd, SW_SHOWNORMAL);
    CAutoRefPtr<IBitmap> shot = shotShowing(RGBA(255, 0, 0, 255));
    ASSERT_TRUE(shot);
    const struct
    {
        CPoint at;
        COLORREF want;
        const char* why;
    } blocks[] = {
        {redAt, RGBA(255, 0, 0, 255), "red block"},
        {onScreen(L"blue").CenterPoint(), RGBA(0, 0, 255, 255), "blue block"},
        {CPoint(left + 75, top + 30), RGBA(255, 255, 255, 255), "the root between the blocks"},
        {CPoint(left + 300, top + 200), RGBA(0, 0, 0, 255), "the bare screen outside the window"},
    };
    for (const auto& b : blocks)
        EXPECT_EQ(shot->GetPixel(b.at.x, b.at.y), b.want) << b.why;
    for (const wchar_t* name : {L"zh", L"en"})
        EXPECT_GT(DarkPixels(shot, onScreen(name)), 40) << "text of " << S_CW2A(name);
    EXPECT_EQ(DarkPixels(shot, CRect(left + 150, top + 10, left + 250, top + 50)), 0) << "no ink where no text is";
}
