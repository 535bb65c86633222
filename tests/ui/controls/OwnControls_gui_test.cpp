// A window holding every control of the program's own on a private Xvfb, as X shows it: a round
// picture loaded from a loopback server, a QR code, stars, the logo, a blurred strip over text
// and a list under its header. The screenshot is kept under build/gui-shots/ for a person to see.
#include "ui/controls/SCtrlIConEx.h"
#include "ui/controls/SImageWndEx.h"
#include "ui/controls/SMCListViewEx.h"
#include "ui/controls/SStarsRating.h"
#include "ui/startup/ProgramClasses.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ImportScreen.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ProgramSkins.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"
#include "ui/UiMessageIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

using namespace SOUI;

namespace
{
// The host hands the picture control its finished load, as the program's windows do.
class DemoHost : public SHostWnd
{
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override
    {
        if (uMsg == UM_IMAGE_LOADED)
        {
            delivered += SImageWndEx::DeliverImageLoaded(GetRoot(), lParam) ? 1 : 0;
            lResult = 0;
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    int delivered = 0;
};

class FileAdapter : public SMcAdapterExBase
{
public:
    int getCount() override { return 12; }
    void getView(int position, SItemPanel* panel, SXmlNode xmlTemplate) override
    {
        if (panel->Children().empty())
            panel->InitFromXml(xmlTemplate);
        const wchar_t* kinds[] = {L"录像", L"截图", L"Recording"};
        panel->FindChildByName(L"col0")->SetWindowText(L"文件 " + std::to_wstring(position + 1) + L".mp4");
        panel->FindChildByName(L"col1")->SetWindowText(std::to_wstring((position + 1) * 137) + L" KB");
        panel->FindChildByName(L"col2")->SetWindowText(kinds[position % 3]);
    }
    SStringW GetColumnName(int iCol) const override { return L"col" + std::to_wstring(iCol); }
    bool IsItemSelected(int iItem) override { return iItem == 1 || iItem == 2; }
};

std::string FacePng()
{
    CAutoRefPtr<IRenderFactory> factory;
    CreateRenderFactory(&factory);
    CAutoRefPtr<IRenderTarget> rt;
    factory->CreateRenderTarget(&rt, 64, 64);
    rt->FillSolidRect(CRect(0, 0, 64, 64), RGBA(0xF0, 0x80, 0x20, 255));
    rt->FillSolidEllipse(CRect(16, 18, 26, 28), RGBA(0x30, 0x30, 0x30, 255));
    rt->FillSolidEllipse(CRect(38, 18, 48, 28), RGBA(0x30, 0x30, 0x30, 255));
    rt->FillSolidRect(CRect(20, 42, 44, 47), RGBA(0x30, 0x30, 0x30, 255));
    std::vector<BYTE> png;
    EXPECT_EQ(rt->GetCurrentBitmap()->SaveToMemory(png, ImageFormat::PNG), S_OK);
    return std::string(png.begin(), png.end());
}

int Luma(COLORREF c)
{
    return (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10;
}
} // namespace

TEST(OwnControlsGui, AWindowWithEveryOwnControl)
{
    XvfbServer x(560, 420);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    KitFixture kit(false);
    ASSERT_TRUE(kit.Started());
    RegisterProgramClassesBeforeWebEngine();
    RegisterProgramClassesAfterWebEngine();
    SStarsRating::EnsureRegistered();
    ASSERT_NO_FATAL_FAILURE(LoadProgramSkins());

    HttpTestServer server;
    server.Serve("/face.png", FacePng(), 200, "image/png");
    const int left = 20, top = 20;
    const std::wstring url = S_CA2W(server.Url("/face.png"));
    SXmlDoc layout;
    ASSERT_TRUE(layout.LoadString(
        L"<SOUI title=\"own controls\" width=\"520\" height=\"380\"><root colorBkgnd=\"#ffffff\">"
        L"<imgex name=\"face\" pos=\"20,20\" size=\"80,80\" shape=\"circle\" url_retries=\"3\" url=\"" + url + L"\"/>"
        L"<ctrlimgcore name=\"qr\" pos=\"120,20\" size=\"100,100\" codetype=\"qrcode\" codetext=\"vnsm://pair?code=12345678\"/>"
        L"<starsrating name=\"stars\" pos=\"240,20\" starfore=\"gs_star1\" starchoose=\"gs_star2\" stargap=\"4\" "
        L"starnums=\"5\" starchoosenums=\"3\"/>"
        L"<iconex name=\"logo\" pos=\"240,60\" size=\"48,48\" src2=\"ICON_LOGO:48\"/>"
        L"<window name=\"strip\" pos=\"20,130\" size=\"480,40\" text=\"模糊的文字 Blurred text | 清晰的文字 Sharp text\" "
        L"colorText=\"#000000\"/>"
        L"<ctrlblurwindow name=\"blur\" pos=\"20,130\" size=\"240,40\" blur=\"4\"/>"
        L"<mclistviewex name=\"list\" pos=\"20,180\" size=\"480,180\" headerHeight=\"28\">"
        L"<header2 name=\"hdr\" matchParent=\"1\"><items><item width=\"200\">名称</item><item width=\"100\">大小</item>"
        L"<item width=\"100\">类型</item></items></header2>"
        L"<template itemHeight=\"24\" colorSelected=\"#cce4ff\"><window name=\"col0\" colorText=\"#222222\"/>"
        L"<window name=\"col1\" colorText=\"#222222\"/><window name=\"col2\" colorText=\"#222222\"/></template>"
        L"</mclistviewex></root></SOUI>"));
    DemoHost host;
    ASSERT_TRUE(host.InitFromXml(layout.Root()));
    ASSERT_NE(host.CreateEx(nullptr, WS_POPUP, 0, left, top, 0, 0), nullptr);
    ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
    auto* list = host.FindChildByName<SMCListViewEx>(L"list");
    ASSERT_NE(list, nullptr);
    CAutoRefPtr<IMcAdapterEx> adapter;
    adapter.Attach(new FileAdapter);
    list->SetAdapter(adapter);
    list->SetSel(1);

    // The picture arrives on the control's own pool and is handed over by the host.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.delivered == 0 && std::chrono::steady_clock::now() < deadline)
    {
        kit.Pump();
        SdlEventPump::ForThisThread().Wait(20);
    }
    ASSERT_EQ(host.delivered, 1) << "the loaded picture never reached the control";

    // X shows what was presented once it has handled the requests: look until it does (bounded).
    const std::string path = XScreenshot::KeptPath("own-controls.png");
    auto screen = [&](int cx, int cy) { return CPoint(left + cx, top + cy); };
    const CPoint faceCentre = screen(60, 50);
    CAutoRefPtr<IBitmap> shot =
        ImportScreenWhen(x, kit, path, CPoint(faceCentre.x, faceCentre.y + 12), RGBA(0xF0, 0x80, 0x20, 255));
    ASSERT_TRUE(shot);
    auto px = [&](int cx, int cy) { return shot->GetPixel(left + cx, top + cy); };
    // The round picture: its colour inside, the window's white in the corners.
    EXPECT_EQ(px(60, 62), RGBA(0xF0, 0x80, 0x20, 255));
    EXPECT_EQ(px(22, 22), RGBA(255, 255, 255, 255)) << "the corner is cut away";
    // The QR code: light and dark modules.
    int light = 0, dark = 0;
    for (int y = 20; y < 120; ++y)
        for (int xx = 120; xx < 220; ++xx)
            (Luma(px(xx, y)) > 200 ? light : dark) += Luma(px(xx, y)) > 200 || Luma(px(xx, y)) < 60 ? 1 : 0;
    EXPECT_GT(light, 1500);
    EXPECT_GT(dark, 1500);
    // Three gold stars, then grey ones.
    const CSize star = SUiContext::Get().Skins().GetSkin(L"gs_star1", 100)->GetSkinSize();
    EXPECT_EQ(px(240 + star.cx / 2, 20 + star.cy / 2), RGBA(0xFF, 0xB4, 0x00, 0xFF));
    EXPECT_EQ(px(240 + 3 * (star.cx + 4) + star.cx / 2, 20 + star.cy / 2), RGBA(0xE0, 0xE0, 0xE0, 0xFF));
    // The logo in its 48-px box.
    EXPECT_LT(Luma(px(264, 84)), 230) << "the logo shows";
    // The strip: crisp black glyph pixels only where the blur does not reach.
    auto blackIn = [&](int x0, int x1)
    {
        int n = 0;
        for (int y = 130; y < 170; ++y)
            for (int xx = x0; xx < x1; ++xx)
                n += Luma(px(xx, y)) < 40;
        return n;
    };
    EXPECT_GT(blackIn(262, 500), 40) << "the sharp half";
    EXPECT_LT(blackIn(22, 258), blackIn(262, 500) / 4) << "the blurred half";
    // The list: the header strip, then rows; the current row in its selected colour.
    EXPECT_EQ(px(100, 190), RGBA(0xF4, 0xF4, 0xF4, 0xFF)) << "header";
    EXPECT_EQ(px(480, 208 + 24 + 2), RGBA(0xCC, 0xE4, 0xFF, 0xFF)) << "row 1 selected";
    // The header shares its width (the list's less the vertical bar) out by the weights 2:1:1.
    const int w = list->GetHeaderCtrl()->GetClientRect().Width();
    EXPECT_EQ(w, 480 - list->GetSbWidth());
    EXPECT_EQ(list->GetHeaderCtrl()->GetItemWidth(2), 100 * w / 400);
    EXPECT_EQ(list->GetHeaderCtrl()->GetItemWidth(0), w - 2 * (100 * w / 400));
    list->SetAdapter(nullptr);
    host.DestroyWindow();
}
