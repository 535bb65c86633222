// The picture control on a headless host: an address in the layout loads once the host window
// exists, the host hands UM_IMAGE_LOADED to the control, and the round picture is painted.
#include "ui/controls/SImageWndEx.h"
#include "ui/startup/ProgramClasses.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ScratchDir.h"
#include "ui/UiMessageIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace SOUI;

namespace
{
// Takes UM_IMAGE_LOADED out of the host's messages and passes its lParam, the address of a
// control, to DeliverImageLoaded together with the root. The two counters keep a message that
// arrived apart from one that found its control. Other messages go on to SHostWnd.
class PictureHost : public SHostWnd
{
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override
    {
        if (uMsg == UM_IMAGE_LOADED)
        {
            ++posted;
            delivered += SImageWndEx::DeliverImageLoaded(GetRoot(), lParam) ? 1 : 0;
            lResult = 0;
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    int posted = 0;
    int delivered = 0;
};

// Draws a plain 40 x 40 picture off screen and encodes it in memory, so the tests need no picture
// file. The string is built from iterators because PNG data holds zero bytes that would end a C
// string. The check is an EXPECT since a gtest ASSERT can't be used in a function that returns a
// value.
std::string Png(COLORREF color)
{
    CAutoRefPtr<IRenderFactory> factory;
    CreateRenderFactory(&factory);
    CAutoRefPtr<IRenderTarget> rt;
    factory->CreateRenderTarget(&rt, 40, 40);
    rt->FillSolidRect(CRect(0, 0, 40, 40), color);
    std::vector<BYTE> png;
    EXPECT_EQ(rt->GetCurrentBitmap()->SaveToMemory(png, ImageFormat::PNG), S_OK);
    return std::string(png.begin(), png.end());
}

class ImageWndEx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        RegisterProgramClassesAfterWebEngine();
    }
    void TearDown() override
    {
        // The handle is null when Show failed before the window was created or the test stopped
        // earlier.
        if (host.m_hWnd)
            host.DestroyWindow();
    }
    bool Show(const std::wstring& controls)
    {
        SXmlDoc doc;
        // The three steps are chained with ||, so no window is created from a layout that failed
        // to parse or initialise.
        if (!doc.LoadString(L"<SOUI title=\"img\" width=\"200\" height=\"100\"><root colorBkgnd=\"#ffffff\">" + controls +
                            L"</root></SOUI>") ||
            !host.InitFromXml(doc.Root()) || !host.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0))
            return false;
        ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
        kit.Pump();
        return true;
    }
    bool WaitDelivered(int n)
    {
        // The 30 seconds are a limit, not a delay: the loop ends as soon as the n-th delivery is
        // counted. A steady clock keeps a change of the system time from shortening or stretching
        // the limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (host.delivered < n && std::chrono::steady_clock::now() < deadline)
        {
            kit.Pump();
            SdlEventPump::ForThisThread().Wait(10);
        }
        // One more pump after the last delivery lets the repaint it caused run before a test reads
        // pixels.
        kit.Pump();
        return host.delivered >= n;
    }
    COLORREF At(int x, int y) { return host.GetCanvas()->GetCurrentBitmap()->GetPixel(x, y); }

    // Members are destroyed in reverse order, so the kit outlives the host and must stay declared
    // before it.
    KitFixture kit{false};
    PictureHost host;
    HttpTestServer server;
};
} // namespace

TEST_F(ImageWndEx, ALayoutAddressLoadsOnceTheHostExistsAndPaintsRound)
{
    // The picture has to be on the server before Show, because the layout's own url starts the
    // load.
    server.Serve("/red.png", Png(RGBA(200, 0, 0, 255)), 200, "image/png");
    const std::wstring url = S_CA2W(server.Url("/red.png"));
    ASSERT_TRUE(Show(L"<imgex name=\"pic\" pos=\"10,10\" size=\"80,80\" shape=\"circle\" url=\"" + url + L"\"/>"));
    auto* pic = host.FindChildByName<SImageWndEx>(L"pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->GetUrl(), url);
    ASSERT_TRUE(WaitDelivered(1));
    EXPECT_EQ(host.posted, 1);
    // The control covers (10, 10) to (90, 90), so its circle has its centre at (50, 50) and a
    // radius of 40. The point (12, 12) is 38 away on both axes, about 54 in a straight line, and
    // shows the white root.
    EXPECT_EQ(At(50, 50), RGBA(200, 0, 0, 255)) << "the picture, redrawn on UM_IMAGE_LOADED";
    EXPECT_EQ(At(12, 12), RGBA(255, 255, 255, 255)) << "its corners are cut away";
    EXPECT_EQ(server.Requests().size(), 1u);
    // A message for a control that is no longer in the tree reaches nothing.
    EXPECT_FALSE(SImageWndEx::DeliverImageLoaded(host.GetRoot(), reinterpret_cast<LPARAM>(&server)));
    EXPECT_TRUE(SImageWndEx::DeliverImageLoaded(host.GetRoot(), reinterpret_cast<LPARAM>(pic)));
}

TEST_F(ImageWndEx, AFileAddressAndTheAttributesTheControlRefuses)
{
    ScratchDir dir;
    const std::string file = (dir.Path() / "blue.png").string();
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete before the control reads it.
    std::ofstream(file, std::ios::binary) << Png(RGBA(0, 0, 200, 255));
    ASSERT_TRUE(Show(L"<imgex name=\"pic\" pos=\"10,10\" size=\"80,80\" url_changeLoad=\"1\"/>"));
    auto* pic = host.FindChildByName<SImageWndEx>(L"pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->SetAttribute(L"url", L"FILE:///" + std::wstring(S_CA2W(file)).substr(1)), S_OK);
    ASSERT_TRUE(WaitDelivered(1));
    EXPECT_EQ(At(50, 50), RGBA(0, 0, 200, 255));
    // The same address again with the reload guard: no second load.
    EXPECT_EQ(pic->SetAttribute(L"url", pic->GetUrl()), S_OK);
    EXPECT_EQ(pic->Loader().PendingLoads(), 0);

    // The rows run in order on one control: "High" is refused first, then "high" is taken and is
    // what Filter() reports at the end. S_FALSE is still a success code, and the 0 given to
    // url_retries is read back through Attempts().
    const struct
    {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT hr;
    } attrs[] = {
        {L"filter", L"High", E_FAIL}, {L"filter", L"high", S_OK},   {L"shape", L"square", E_FAIL},
        {L"shape", L"circle", S_OK},  {L"url_retries", L"0", S_FALSE}, {L"keepSkinRatio", L"1", S_OK},
    };
    for (const auto& a : attrs)
        EXPECT_EQ(pic->SetAttribute(a.name, a.value), a.hr) << S_CW2A(a.name) << "=" << S_CW2A(a.value);
    EXPECT_EQ(pic->Loader().Filter(), kHigh_FilterLevel);
    EXPECT_EQ(pic->Loader().Attempts(), 0);
}
