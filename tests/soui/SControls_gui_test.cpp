// Every kit control in one window on a private Xvfb, with the program's own skins and pictures:
// X shows at each control's rectangle what the control painted, Chinese texts have every glyph,
// and a checked box differs from an unchecked one. The screenshot stays in build/gui-shots.
#include "platform/soui/controls/SAnimateImgWnd.h"
#include "platform/soui/controls/SGifPlayer.h"
#include "platform/soui/controls/SListView.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/render/SRenderTarget.h"
#include "platform/soui/render/STextLayout.h"
#include "platform/soui/res/SResProviderFiles.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/soui/GifMaker.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ProgramSkins.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace SOUI;

namespace
{
// The window's place on the X screen. Control rectangles are relative to the window, so every read
// of the screenshot adds these two. A 460 x 440 window placed here ends at 490 x 460, inside the
// 560 x 520 screen.
const int kLeft = 30, kTop = 20;

// The controls of the layout, each with the least share of its rectangle that is not the
// window's white.
struct Shown
{
    const wchar_t* name;
    // A share from 0 to 1: near 1 for controls that fill their rectangle with a colour, small for
    // those that draw just text or a thin picture on the white window.
    double inked;
};

// Fifty rows of "设备 N".
class RowsAdapter : public SAdapterBase
{
public:
    // Fifty rows of 24 pixels make 1200, ten times the height of the list view, so it has to
    // scroll and shows about five rows.
    int getCount() override { return 50; }
    void getView(int position, SItemPanel* pItem, SXmlNode xmlTemplate) override
    {
        // A panel that already has children has been filled from the template before and just gets
        // a new text. Without this check a panel used again would receive the row's children a
        // second time.
        if (pItem->Children().empty())
            pItem->InitFromXml(xmlTemplate);
        pItem->FindChildByName(L"row_text")->SetWindowText(L"设备 " + std::to_wstring(position + 1));
    }
};

// The program's skins and a small GIF for the player.
void LoadSkinsAndGif()
{
    // A fatal assertion leaves only the function it is in. This macro passes the failure on, so
    // nothing below runs with the program's skins missing; the test body wraps its own call to
    // this helper for the same reason.
    ASSERT_NO_FATAL_FAILURE(LoadProgramSkins());
    SUiContext& ctx = SUiContext::Get();
    // The context and the object factory are shared by the whole process, and another test may
    // have registered these classes already.
    if (!ctx.SkinFactory().Has(L"gif"))
        ctx.SkinFactory().Register<SSkinGif>(L"gif");
    if (!SObjectFactory::Get().IsRegistered(L"gifplayer"))
        SObjectFactory::Get().Register<SGifPlayer>(1, L"window");
    CAutoRefPtr<ISkinObj> gif = ctx.SkinFactory().Create(L"gif", &ctx);
    // Three pictures of 4 x 4 pixels, each filled with one palette index (0, 1, 2). The delays are
    // in hundredths of a second, so 40 keeps a frame for 400 ms.
    const std::vector<BYTE> red(16, 0), green(16, 1), blue(16, 2);
    const auto data = TestPictures::MakeGif({red, green, blue}, {40, 40, 40});
    ASSERT_TRUE(static_cast<SSkinGif*>(gif.get())->LoadFromMemory(data.data(), data.size()));
    // The layout's gifplayer finds the skin by this name, so it is set before the skin goes into
    // the pool.
    gif->SetAttribute(L"name", L"gui_gif");
    ctx.Skins().GlobalPool()->AddSkin(gif);
}

// The root is white, and whatever is not white counts as drawn by a control. A control added here
// therefore needs a colour or picture of its own, and a row in the table of expected shares in the
// test. A size of -1 takes the size of the content, and -2 fills up to the parent's edge.
const wchar_t* const kLayout =
    L"<SOUI title=\"控件\" width=\"460\" height=\"440\"><root colorBkgnd=\"#ffffff\">"
    L"<caption name=\"caption\" pos=\"0,0\" size=\"-2,32\" colorBkgnd=\"#2F7BFF\" colorText=\"#ffffff\" "
    L"text=\"控件一览 Controls\" padding=\"10,0,0,0\"/>"
    L"<text name=\"text\" pos=\"10,42\" size=\"-1,-1\" text=\"中文文本 Latin text\" colorText=\"#333333\"/>"
    L"<img name=\"img\" pos=\"200,40\" size=\"-1,-1\" skin=\"gs_icon_success\"/>"
    L"<icon name=\"icon\" pos=\"250,40\" size=\"32,32\" src=\"ICON:ICON_LOGO_32\"/>"
    L"<window name=\"window\" pos=\"300,40\" size=\"40,30\" colorBkgnd=\"#FFCC00\"/>"
    L"<button name=\"button\" pos=\"10,80\" size=\"100,32\" skin=\"gs_btn_strong\" text=\"确定\" colorText=\"#ffffff\"/>"
    L"<imgbtn name=\"imgbtn\" pos=\"120,80\" size=\"-1,-1\" skin=\"gs_btn_dlg_close\"/>"
    L"<check name=\"check_off\" pos=\"170,86\" size=\"-1,-1\" skin=\"gs_checkbox\" text=\"自动启动\" colorText=\"#333333\"/>"
    L"<check name=\"check_on\" pos=\"280,86\" size=\"-1,-1\" skin=\"gs_checkbox\" text=\"开机启动\" checked=\"1\" colorText=\"#333333\"/>"
    L"<link name=\"link\" pos=\"10,124\" size=\"-1,-1\" text=\"官方网站\" colorText=\"#2F7BFF\" href=\"https://example.invalid\"/>"
    L"<edit name=\"edit\" pos=\"120,120\" size=\"150,28\" text=\"编辑框 edit\" colorBkgnd=\"#F0F0F0\" colorText=\"#000000\" inset=\"4,0,4,0\"/>"
    L"<edit name=\"edit_cue\" pos=\"280,120\" size=\"150,28\" cueText=\"请输入地址\" cueColor=\"#999999\" colorBkgnd=\"#F0F0F0\" inset=\"4,0,4,0\"/>"
    L"<richedit name=\"richedit\" pos=\"10,160\" size=\"250,60\" readOnly=\"1\" multiLines=\"1\" colorBkgnd=\"#EEF4FF\" "
    L"colorText=\"#444444\" inset=\"4,4,4,4\" text=\"只读的多行文字：这一段会在控件的宽度处自动换行显示。\"/>"
    L"<animateimg name=\"animateimg\" pos=\"280,160\" size=\"-1,-1\" skin=\"gs_btn_min\" speed=\"100\"/>"
    L"<gifplayer name=\"gifplayer\" pos=\"330,160\" size=\"40,40\" skin=\"gui_gif\"/>"
    L"<scrollview name=\"scrollview\" pos=\"10,232\" size=\"200,90\" viewSize=\"-2,240\" layout=\"vbox\" "
    L"sbSkin=\"gs_scrollbar\" colorBkgnd=\"#F6F6F6\">"
    L"<text size=\"-2,30\" text=\"第一行 row 1\" colorText=\"#333333\"/>"
    L"<text size=\"-2,30\" text=\"第二行 row 2\" colorText=\"#333333\"/>"
    L"<button size=\"100,30\" skin=\"gs_btn_normal\" text=\"取消\" colorText=\"#333333\"/>"
    L"<text size=\"-2,30\" text=\"第四行 row 4\" colorText=\"#333333\"/></scrollview>"
    L"<listview name=\"listview\" pos=\"230,232\" size=\"210,120\" sbSkin=\"gs_scrollbar\" colorBkgnd=\"#FAFAFF\">"
    L"<template itemHeight=\"24\" colorSelected=\"#2F7BFF\">"
    L"<text name=\"row_text\" pos=\"8,0\" size=\"-2,24\" colorText=\"#333333\"/></template></listview>"
    L"<header name=\"header\" pos=\"10,330\" size=\"200,28\" colorBkgnd=\"#E8E8E8\" colorText=\"#333333\">"
    L"<items><item width=\"70\">名称</item><item width=\"60\">大小</item><item width=\"70\">日期</item></items></header>"
    L"<tabctrl name=\"tabctrl\" pos=\"10,366\" size=\"200,60\" curSel=\"1\">"
    L"<page colorBkgnd=\"#FFDDDD\"><text pos=\"10,10\" size=\"-1,-1\" text=\"第一页\"/></page>"
    L"<page colorBkgnd=\"#DDEEFF\"><text pos=\"10,10\" size=\"-1,-1\" text=\"第二页 page 2\" colorText=\"#333333\"/></page>"
    L"</tabctrl>"
    L"<combobox name=\"combobox\" pos=\"230,366\" size=\"150,30\" curSel=\"1\" skin=\"gs_cbb_edit\" btnSkin=\"gs_cbb_btn\" "
    L"colorText=\"#333333\"><items><item text=\"高清\"/><item text=\"标清\"/><item text=\"流畅\"/></items></combobox>"
    L"</root></SOUI>";

bool NotWhite(std::uint32_t rgb)
{
    // The mask drops the top byte, so just the three colour channels are compared.
    return (rgb & 0xFFFFFF) != 0xFFFFFF;
}
} // namespace

TEST(ControlsGui, EveryControlShowsItsOwnPixels)
{
    // Made before the kit and so destroyed after it: the kit's window lives on this server. The
    // screen is larger than the window plus its offset, so no part of the window is cut off.
    XvfbServer x(560, 520);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    KitFixture kit(false);
    ASSERT_TRUE(kit.Started());
    ASSERT_NO_FATAL_FAILURE(LoadSkinsAndGif());
    SHostWnd* host = kit.Build(kLayout, kLeft, kTop);
    ASSERT_NE(host, nullptr);
    CAutoRefPtr<RowsAdapter> rows;
    // Attach takes over the reference that the new object starts with; assigning the pointer would
    // add a second one and leave the adapter alive for good.
    rows.Attach(new RowsAdapter);
    ASSERT_TRUE(host->FindChildByName<SListView>(L"listview")->SetAdapter(rows));
    kit.Pump();
    // The strip stops on its first frame, so the screen and the canvas hold one picture (the
    // small GIF may still turn between the two).
    static_cast<SAnimateImgWnd*>(kit.Find(L"animateimg"))->Stop();

    // Compares one screenshot with the canvas as it is at that moment. TakeWhen calls it as the
    // condition for keeping a shot, since X may show the window some time after the kit has
    // painted it.
    auto matches = [&](const XScreenshot& shot)
    {
        // The screen shows the canvas at the window's place (one sample per 4 pixels).
        IBitmap* canvas = host->GetCanvas()->GetCurrentBitmap();
        int same = 0, all = 0;
        for (int y = 0; y < static_cast<int>(canvas->Height()); y += 2)
            for (int x0 = 0; x0 < static_cast<int>(canvas->Width()); x0 += 2)
            {
                ++all;
                const COLORREF c = canvas->GetPixel(x0, y); // red in the low byte
                // COLORREF keeps red in the low byte and the screenshot keeps it in the third, so
                // red and blue change places: 0x0000FF becomes 0xFF0000. Green stays where it is.
                const std::uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
                same += rgb == shot.At(kLeft + x0, kTop + y);
            }
        // A 460 x 440 canvas gives 230 * 220 = 50600 samples, and more than 49082 must agree. The
        // GIF's 40 x 40 pixels are 400 samples, so a frame that turned between the two pictures
        // stays well within the 3 percent allowed.
        return same > all * 97 / 100;
    };
    XScreenshot shot;
    const bool shown = shot.TakeWhen(
        x.Display(), [&] { kit.Pump(); }, matches, std::chrono::seconds(30));
    // Saved before the assertion on "shown", so a failed run leaves its picture to look at as
    // well.
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("kit-controls.png")));
    ASSERT_TRUE(shown) << "X never showed the window as the kit painted it";

    const Shown controls[] = {
        {L"caption", 0.9}, {L"text", 0.05},     {L"img", 0.2},       {L"icon", 0.2},      {L"window", 0.99},
        {L"button", 0.8},  {L"imgbtn", 0.1},    {L"check_off", 0.05}, {L"check_on", 0.05}, {L"link", 0.05},
        {L"edit", 0.8},    {L"edit_cue", 0.8},  {L"richedit", 0.9},  {L"animateimg", 0.02}, {L"gifplayer", 0.99},
        {L"scrollview", 0.8}, {L"listview", 0.9}, {L"header", 0.9}, {L"tabctrl", 0.9}, {L"combobox", 0.05},
    };
    for (const Shown& c : controls)
    {
        SWindow* w = kit.Find(c.name);
        ASSERT_NE(w, nullptr) << S_CW2A(c.name);
        const CRect r = w->GetWindowRect();
        ASSERT_FALSE(r.IsRectEmpty()) << S_CW2A(c.name);
        int inked = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x0 = r.left; x0 < r.right; ++x0)
                inked += NotWhite(shot.At(kLeft + x0, kTop + y));
        // The share is turned into a pixel count for the control's own size: the plain window is
        // 40 x 30 = 1200 pixels, and 0.99 of that asks for 1188.
        EXPECT_GE(inked, static_cast<int>(c.inked * r.Width() * r.Height())) << S_CW2A(c.name) << " at " << r.left
                                                                             << "," << r.top;
    }

    // Checked and unchecked boxes: the same skin, other pictures.
    auto boxPixels = [&](const wchar_t* name)
    {
        // Reads just the 16 leftmost columns, where the box is. The labels of the two controls
        // differ, so whole rectangles would be unequal even if both boxes looked the same.
        const CRect r = kit.Find(name)->GetWindowRect();
        std::vector<std::uint32_t> px;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x0 = r.left; x0 < r.left + 16; ++x0)
                px.push_back(shot.At(kLeft + x0, kTop + y));
        return px;
    };
    EXPECT_NE(boxPixels(L"check_off"), boxPixels(L"check_on"));

    // Every Chinese text of the window is drawn with real glyphs (no box for a missing one).
    CAutoRefPtr<IRenderTarget> rt;
    // Nothing is drawn on this small target. It provides the cairo context that a text layout
    // needs, and it must stay alive as long as cr is used.
    SUiContext::Get().RenderFactory()->CreateRenderTarget(&rt, 4, 4);
    cairo_t* cr = static_cast<SRenderTarget*>(rt.get())->Context();
    // These are the controls whose own window text is set or, for the combo box, taken from the
    // selected item. Each text is laid out again with the control's own font, so a font without
    // the needed characters is found here even though its boxes would have counted as ink above.
    for (const wchar_t* name : {L"caption", L"text", L"button", L"check_off", L"check_on", L"link", L"edit", L"richedit",
                                L"combobox"})
    {
        SWindow* w = kit.Find(name);
        EXPECT_EQ(STextLayout(cr, w->GetFont(), w->GetWindowText(), -1, DT_SINGLELINE).UnknownGlyphs(), 0)
            << S_CW2A(name);
    }
}
