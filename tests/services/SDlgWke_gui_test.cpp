// The web dialog over the real web engine, against pages of a loopback server: the loading box,
// the page at its content size (also at 150 %), the error box and its report for a 404, a closed
// port, an empty address and a silent route, refresh, and the About page's links through the
// script functions. Screenshots of the loading, loaded and failed dialog stay in build/gui-shots/.
#include "tests/services/WebDialogFixture.h"

#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SDpi.h"
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/sdl/SClipboard.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProgramSkins.h"
#include "tests/support/ProgramUi.h"
#include "tests/support/WebTestPages.h"
#include "tests/support/WkeTestEngine.h"
#include "tests/support/XScreenshot.h"
#include "ui/UiMessageIds.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/ToolTipFactory.h"
#include "ui/wke/CWkeEngine.h"
#include "ui/wke/SWkeWebkit.h"
#include "utility/Base64Ex.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace SOUI;

namespace
{
// All tests of the suite share this one engine; TearDownTestSuite releases it after the last of
// them.
WkeTestEngine& Wkes()
{
    return WkeTestEngine::Get();
}

// The About page: 600 × 400 of flex layout, a picture, script-written text, and four links that
// call the dialog's functions (positions in page pixels).
struct Link
{
    // The id goes into the HTML; x and y are the left and top edge of the link's 120 × 40 box.
    const char* id;
    int x, y;
};
// The links start 140 pixels apart and are 120 wide, so 20 pixels lie between neighbours and a
// click on the middle of one cannot land on the next.
const Link kClose{"close", 20, 300}, kOpen{"open", 160, 300}, kCopy{"copy", 300, 300},
    kFile{"file", 440, 300};

std::string AboutPage()
{
    // The "return false" after the call keeps the browser from following the "#" address, so a
    // click does nothing but run the function.
    auto link = [](const Link& l, const std::string& call, const char* text)
    {
        return "<a id=\"" + std::string(l.id) + "\" href=\"#\" onclick=\"" + call +
               ";return false\" style=\"position:absolute;left:" + std::to_string(l.x) +
               "px;top:" + std::to_string(l.y) + "px;width:120px;height:40px;background:#DDDDDD\">" + text +
               "</a>";
    };
    // The body has a fixed size and hides overflow, which gives the tests a known content size.
    // The two flex boxes share the width, red from 0 to 300 and blue from 300 to 600. The text is
    // written by script, so seeing it proves that scripts ran. The system information is posted
    // back to the server, where the tests can read what the page received.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
           "<body "
           "style=\"margin:0;width:600px;height:400px;overflow:hidden;background:#ffffff;font-family:sans-"
           "serif\">"
           "<div style=\"display:flex;height:120px\"><div style=\"flex:1;background:#ff0000\"></div>"
           "<div style=\"flex:1;background:#0000ff\"></div></div>"
           "<img src=\"/logo.png\" style=\"position:absolute;left:20px;top:140px;width:64px;height:64px\">"
           "<div id=\"t\" style=\"position:absolute;left:100px;top:140px;width:480px;height:60px;"
           "font:bold 28px sans-serif;color:#000000\"></div>" +
           link(kClose, "jsAboutDlgNotify(-1)", "Close") +
           link(kOpen, "jsAboutDlgNotify(2,'https://example.invalid/more')", "Open") +
           link(kCopy, "jsCopyTextData('复制的文字 copied')", "Copy") +
           link(kFile, "jsAboutDlgNotify(2,'file:///etc/passwd')", "File") +
           "<script>document.getElementById('t').textContent='Written by script';"
           "jsGetSystemInfo().then(function(s){fetch('/sysinfo',{method:'POST',body:s});});</script>"
           "</body></html>";
}

class WebDialogGui : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { WkeTestEngine::Release(); }
    void SetUp() override
    {
        // The engine comes first because the steps after it need its display and kit. When this
        // fails, the rest of SetUp is skipped and owner stays null, which is why TearDown tests
        // it.
        ASSERT_TRUE(Wkes().Ok()) << "no display, kit or engine";
        ASSERT_NO_FATAL_FAILURE(LoadProgramUiOnce());
        app = std::make_unique<SApplication>(SUiContext::Get().RenderFactory());
        CAutoRefPtr<IToolTipFactory> tips;
        tips.Attach(new ToolTipFactory());
        app->SetToolTipFactory(tips);
        // The stack of modal dialogs is process-wide, so it is emptied before the test as well as
        // after it.
        CModalDlgStack::GetInstance().Reset();
        // The failure reports that the tests count only go out while this switch reads "1".
        service.statSwitch = L"1";
        service.systemInfo = L"Linux 测试";
        // Records the address instead of starting a real program, and answers true as if the
        // opening had worked. The handler captures this fixture, so TearDown has to take it out
        // before the fixture goes.
        ShellExecuteService::SetHandler(
            [this](const ShellExecuteService::Call& call, const std::vector<std::string>&)
            {
                opened.push_back(call.file);
                return true;
            });
        server.Serve("/logo.png", GreenSquarePng(), 200, "image/png");
        server.Serve("/about", AboutPage(), 200, "text/html; charset=utf-8");
        server.Serve("/sysinfo", "ok", 200, "text/plain");
        server.Serve("/gone", "<html><body>not here</body></html>", 404, "text/html");
        owner = std::make_unique<SHostWnd>();
        SXmlDoc doc;
        doc.LoadString(
            LR"(<SOUI title="owner" width="1000" height="740"><root colorBkgnd="#3070C0"/></SOUI>)");
        owner->InitFromXml(doc.Root());
        ASSERT_NE(owner->CreateEx(nullptr, WS_POPUP, 0, 12, 14, 1000, 740), nullptr);
        ShowWindow(owner->m_hWnd, SW_SHOWNOACTIVATE);
    }
    // The handler, the scale hook and the awareness are process-wide and would reach into the next
    // test. The owner window is destroyed before its object, and both go before the application
    // they were created under.
    void TearDown() override
    {
        ShellExecuteService::SetHandler(nullptr);
        SetWindowDpiHook(nullptr);
        SetDpiAwareness(0);
        if (owner)
            owner->DestroyWindow();
        owner.reset();
        CModalDlgStack::GetInstance().Reset();
        app.reset();
    }

    // DoModal does not return until the dialog ends, so the steps are posted beforehand and run
    // inside its message loop. They have to end the dialog themselves, through a page link, a
    // button or EndDialog; the returned value is the dialog's result code.
    int Run(SDlgWke& dlg, std::function<void()> during)
    {
        steps.Post(std::move(during));
        return dlg.DoModal(owner->m_hWnd);
    }
    // The hook answers in dots per inch, where 96 stands for 100 %: 125 gives 120 and 150 gives
    // 144. It gives the same answer for whichever window is asked about.
    void Scale(int percent)
    {
        SetDpiAwareness(1);
        SetWindowDpiHook([percent](HWND) { return static_cast<UINT>(percent * 96 / 100); });
    }
    // Counts only events of kind "3" whose whole JSON matches, with the address in Base64. A
    // report for another address, or with one field changed, does not count, so a result of 1
    // means exactly one correct report.
    size_t FailReports(const std::wstring& url) const
    {
        const std::wstring json =
            L"{\"button\":\"\",\"ext_data\":{\"describe\":\"load_web_page_fail\",\"url\":\"" +
            CBase64Ex().EncodeString(url) + L"\"},\"type\":\"process\",\"window\":\"\"}";
        size_t n = 0;
        for (const auto& e : service.Events())
            n += e.kind == L"3" && e.json == json;
        return n;
    }
    static COLORREF Pixel(SDlgWke& dlg, int x, int y)
    {
        return dlg.GetCanvas()->GetCurrentBitmap()->GetPixel(x, y);
    }
    // The screen once `ready` holds on it, kept under the name.
    static XScreenshot Shot(const std::string& name, const std::function<bool(const XScreenshot&)>& ready)
    {
        // Pumping the kit between the tries lets the windows go on painting while the screen is
        // polled. A condition that never holds is a non-fatal failure, so the picture is still
        // saved for whoever looks into it.
        XScreenshot shot;
        EXPECT_TRUE(shot.TakeWhen(
            Wkes().X().Display(), [] { Wkes().Kit().Pump(); }, ready))
            << name;
        shot.SavePng(XScreenshot::KeptPath(name));
        return shot;
    }
    // Clicks the middle of a link (page pixels at 100 %) at the dialog's scale.
    static void ClickPage(SDlgWke& dlg, const Link& l, int scale = 100)
    {
        // The page starts inside a 7 pixel border that scales with the dialog. Adding 60 and 20
        // reaches the middle of the 120 × 40 link: at 150 % the close link is hit at 120,480
        // within the page.
        Wkes().Kit().Click(&dlg, ScaleByPercent(7, scale) + (l.x + 60) * scale / 100,
                           ScaleByPercent(7, scale) + (l.y + 20) * scale / 100);
    }

    std::unique_ptr<SApplication> app;
    TestProductService service;
    std::vector<std::wstring> opened;
    HttpTestServer server;
    std::unique_ptr<SHostWnd> owner;
    PostedSteps steps;
};

// The page has come and its pixels are drawn: red and blue boxes, the picture, dark text.
bool PageDrawn(SDlgWke& dlg, int scale)
{
    // Turns page pixels at 100 % into canvas pixels by the same sum that ClickPage uses, so the
    // positions below can be read straight off the page's layout.
    auto at = [&](int x, int y)
    {
        return dlg.GetCanvas()->GetCurrentBitmap()->GetPixel(ScaleByPercent(7, scale) + x * scale / 100,
                                                             ScaleByPercent(7, scale) + y * scale / 100);
    };
    // Looks at every second pixel of the text area, 150 columns by 20 rows, so 3000 samples. More
    // than 40 dark ones count as text, which leaves the exact shape of the font open.
    int dark = 0;
    for (int y = 150; y < 190; y += 2)
        for (int x = 100; x < 400; x += 2)
            dark += NearColour(at(x, y), 0, 0, 0) ? 1 : 0;
    // The first two points lie in the red and the blue box. The third is the middle of the 64
    // pixel picture at 20,140, since 20 + 32 = 52 and 140 + 32 = 172.
    return NearColour(at(100, 60), 255, 0, 0) && NearColour(at(450, 60), 0, 0, 255) &&
           NearColour(at(52, 172), 0x20, 0xA0, 0x40) && dark > 40;
}
} // namespace

TEST_F(WebDialogGui, LoadingBoxThenThePageAtItsContentSizeCentred)
{
    for (int scale : {100, 150})
    {
        SCOPED_TRACE(scale);
        // The scale has to be in force before the dialog is created, as its first size is already
        // checked against it.
        if (scale != 100)
            Scale(scale);
        service.aboutUrl = S_CA2W(server.Url("/about"));
        SDlgWke dlg;
        dlg.SetPageKind(WKE_PAGE_ABOUT);
        // The border counts on both sides, so a window is its content plus 14 pixels at 100 %.
        const int pad = 2 * ScaleByPercent(7, scale);
        SIZE loading{}, loaded{};
        CSize content;
        RECT dlgRect{}, ownerRect{};
        bool drawn = false, loadingShown = false;
        // No opacity is ever -1, so a value that was not read fails the checks below instead of
        // passing by chance.
        float opacityLoaded = -1, opacityHalfway = -1, opacityAfter = -1;
        const int result =
            Run(dlg,
                [&]
                {
                    // Measured before any wait, while the dialog still has the size of the loading
                    // box.
                    loading = SizeOf(dlg.m_hWnd);
                    loadingShown = Shown(dlg, L"wnd_loading");
                    ASSERT_TRUE(Wkes().WaitFor([&] { return dlg.IsPageLoaded(); }));
                    // The fade runs on the message clock, which stands until moved here.
                    SDL_Window* sdl = SdlWindowSystem::Instance().SdlWindowOf(dlg.m_hWnd);
                    SDL_GetWindowOpacity(sdl, &opacityLoaded);
                    // Half of the 80 ms fade, so the window must be partly transparent here. The
                    // next 50 ms bring the total to 90, past the end.
                    Wkes().Kit().Advance(40);
                    SDL_GetWindowOpacity(sdl, &opacityHalfway);
                    Wkes().Kit().Advance(50);
                    SDL_GetWindowOpacity(sdl, &opacityAfter);
                    loaded = SizeOf(dlg.m_hWnd);
                    content = dlg.GetWebControl()->GetContentSize();
                    GetWindowRect(dlg.m_hWnd, &dlgRect);
                    GetWindowRect(owner->m_hWnd, &ownerRect);
                    // A loaded page is not yet a painted one, so the pixels get a wait of their
                    // own.
                    drawn = Wkes().WaitFor([&] { return PageDrawn(dlg, scale); });
                    // At 100 % this point lies 93,53 within the page, inside the red box, so it
                    // stops being white once the page is on the screen.
                    if (scale == 100)
                        Shot("web-dialog-loaded.png", [&](const XScreenshot& s)
                             { return s.At(dlgRect.left + 100, dlgRect.top + 60) != 0xFFFFFF; });
                    ClickPage(dlg, kClose, scale);
                });
        // The page calls jsAboutDlgNotify(-1), and the dialog ends with 8. The closing paths that
        // go through WM_CLOSE or EndDialog(2) give 2 instead.
        EXPECT_EQ(result, 8) << "the page's close link";
        EXPECT_TRUE(loadingShown);
        EXPECT_EQ(opacityLoaded, 0.0f) << "faded in from nothing";
        EXPECT_GT(opacityHalfway, 0.0f);
        EXPECT_LT(opacityHalfway, 1.0f);
        EXPECT_EQ(opacityAfter, 1.0f) << "whole after 80 ms";
        EXPECT_EQ(loading.cx, ScaleByPercent(140, scale) + pad);
        EXPECT_EQ(loading.cy, ScaleByPercent(140, scale) + pad);
        // At 150 % the 600 × 400 page must report 900 × 600.
        EXPECT_NEAR(content.cx, 600 * scale / 100, 1);
        EXPECT_NEAR(content.cy, 400 * scale / 100, 1);
        // The content size is read again after the view took its size: truncation may differ by 1.
        EXPECT_NEAR(loaded.cx, content.cx + pad, 1);
        EXPECT_NEAR(loaded.cy, content.cy + pad, 1);
        // Centres are compared, not edges, with one pixel of room because halving an odd width
        // rounds.
        EXPECT_NEAR((dlgRect.left + dlgRect.right) / 2, (ownerRect.left + ownerRect.right) / 2, 1);
        EXPECT_NEAR((dlgRect.top + dlgRect.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 1);
        EXPECT_TRUE(drawn) << "layout, picture and script-written text";
        EXPECT_EQ(FailReports(service.aboutUrl), 0u);
        // Back to 100 % at once, so that nothing after this pass sees the scale.
        SetWindowDpiHook(nullptr);
        SetDpiAwareness(0);
    }
    // The page read the system information through its function.
    ASSERT_FALSE(server.RequestsFor("/sysinfo").empty());
}

TEST_F(WebDialogGui, ErrorStatusClosedPortAndEmptyAddressShowTheErrorBox)
{
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/about";
    // Three ways to fail: an answer with an error status, a connection that finds no listener, and
    // nothing to load at all.
    for (const std::string& url : {server.Url("/gone"), closed, std::string()})
    {
        SCOPED_TRACE(url);
        service.aboutUrl = S_CA2W(url);
        SDlgWke dlg;
        SIZE size{};
        // Starts as true so that the EXPECT_FALSE below fails if the steps never get as far as
        // reading it.
        bool web = true;
        Run(dlg,
            [&]
            {
                // With no address there is no load to wait for, so the error box must be up by the
                // first step already.
                if (url.empty())
                    EXPECT_TRUE(Shown(dlg, L"wnd_error")) << "at once";
                // The box alone is not enough: the load must be over too, so that the size and the
                // report count are final.
                ASSERT_TRUE(Wkes().WaitFor([&] { return Shown(dlg, L"wnd_error") && !dlg.IsLoading(); }));
                size = SizeOf(dlg.m_hWnd);
                web = Shown(dlg, L"wke_test");
                if (url == server.Url("/gone"))
                {
                    RECT r{};
                    GetWindowRect(dlg.m_hWnd, &r);
                    // The English line and links are drawn in the link colour.
                    Shot("web-dialog-failed-en.png",
                         [&](const XScreenshot& s)
                         {
                             // Counts pixels with a strong blue and a weak red part. White has
                             // full red and drops out, and so does the owner's #3070C0, whose blue
                             // is exactly 0xC0 and not above it.
                             int blue = 0;
                             for (int y = r.top + 100; y < r.bottom - 10; ++y)
                                 for (int x = r.left + 10; x < r.right - 10; ++x)
                                     blue += (s.At(x, y) & 0xFF) > 0xC0 && ((s.At(x, y) >> 16) & 0xFF) < 0x80;
                             return blue > 20;
                         });
                }
                dlg.FindChildByName(L"btn_close")->FireCommand();
            });
        EXPECT_EQ(size.cx, 160);
        EXPECT_EQ(size.cy, 160);
        EXPECT_FALSE(web);
        // The empty address is left out here: its report count is not checked either way.
        if (!url.empty())
            EXPECT_EQ(FailReports(service.aboutUrl), 1u);
    }
}

TEST_F(WebDialogGui, ASilentRouteTimesOutOnceAndTheLateReportIsSwallowed)
{
    HttpTestServer::Answer silent;
    // An hour outlasts the test by far, so the request is accepted and then gets no answer.
    silent.headerDelay = std::chrono::hours(1);
    server.Set("/silent", silent);
    service.aboutUrl = S_CA2W(server.Url("/silent"));
    SDlgWke dlg;
    bool error = false, swallowed = false;
    Run(dlg,
        [&]
        {
            // Waits until the server has the request, so the load is really under way when the
            // timeout is brought on.
            ASSERT_TRUE(Wkes().WaitFor([&] { return !server.RequestsFor("/silent").empty(); }));
            // The page never comes: the loading box stays, small and centred.
            EXPECT_TRUE(Shown(dlg, L"wnd_loading"));
            // 140 pixels of loading box plus 7 of border on each side make 154.
            EXPECT_EQ(SizeOf(dlg.m_hWnd).cx, 154);
            RECT r{};
            GetWindowRect(dlg.m_hWnd, &r);
            Shot("web-dialog-loading.png",
                 [&](const XScreenshot& s)
                 {
                     // Both points lie in the middle column, as 77 is half of 154: white above,
                     // and the loading picture ten pixels below.
                     return s.At((r.left + r.right) / 2, r.top + 20) == 0xFFFFFF &&
                            s.At(r.left + 77, r.top + 30) != 0xFFFFFF;
                 });
            SWkeWebkit* web = dlg.GetWebControl();
            // Calls the frame handler by hand, so the timeout arrives after a number of frames and
            // not after real waiting. The bound ends the loop if it never arrives, and the
            // assertion below then reports that.
            for (int i = 0; i < 3100 && !web->IsTimedOut(); ++i)
                web->OnNextFrame();
            ASSERT_TRUE(web->IsTimedOut());
            ASSERT_TRUE(Wkes().WaitFor([&] { return Shown(dlg, L"wnd_error"); }));
            error = true;
            // The engine's own end of the stopped load comes later and says nothing.
            swallowed = Wkes().WaitFor([&] { return !web->IsTimedOut(); }, std::chrono::seconds(30));
            // One more round of messages gives a second, unwanted report the chance to appear
            // before the dialog ends; the count below must still be 1.
            Wkes().Kit().Pump();
            dlg.EndDialog(2);
        });
    EXPECT_TRUE(error);
    EXPECT_TRUE(swallowed);
    EXPECT_EQ(FailReports(service.aboutUrl), 1u);
}

TEST_F(WebDialogGui, RefreshShowsTheKindsSizeFirstThenThePage)
{
    Scale(125);
    // The first request gets the 404 and the next one the page, so the refresh button turns a
    // failure into a success at the same address.
    server.SetSequence("/flaky", {HttpTestServer::Answer{404, "no", "text/html"},
                                  HttpTestServer::Answer{200, AboutPage(), "text/html; charset=utf-8"}});
    service.aboutUrl = S_CA2W(server.Url("/flaky"));
    SDlgWke dlg;
    int result = 0;
    SIZE first{}, loaded{};
    CSize content;
    result =
        Run(dlg,
            [&]
            {
                // Waits for the failed load to finish as well, so its end cannot be mistaken for
                // that of the refresh.
                ASSERT_TRUE(Wkes().WaitFor([&] { return Shown(dlg, L"wnd_error") && !dlg.IsLoading(); }));
                dlg.FindChildByName(L"btn_flush")->FireCommand();
                // Read straight after the button with no wait between, so this is the size set for
                // the page kind, before the page's own size is known.
                first = SizeOf(dlg.m_hWnd);
                ASSERT_TRUE(Wkes().WaitFor([&] { return dlg.IsPageLoaded(); }));
                loaded = SizeOf(dlg.m_hWnd);
                content = dlg.GetWebControl()->GetContentSize();
                // The page's own way to close: WM_CLOSE, so the close handler's code.
                CWkeEngine::Api()->wkeRunJSW(dlg.GetWebView(), L"jsCommonTipDlg(0)");
            });
    const int pad = 2 * ScaleByPercent(7, 125);
    EXPECT_EQ(first.cx, ScaleByPercent(750, 125) + pad);
    EXPECT_EQ(first.cy, ScaleByPercent(470, 125) + pad);
    EXPECT_EQ(result, 2);
    EXPECT_NEAR(loaded.cx, content.cx + pad, 1);
    EXPECT_NEAR(loaded.cy, content.cy + pad, 1);
    // The one report comes from the 404; the successful second load must not add another.
    EXPECT_EQ(FailReports(service.aboutUrl), 1u);
}

TEST_F(WebDialogGui, AboutLinksOpenCopyAndRefuseFiles)
{
    service.aboutUrl = S_CA2W(server.Url("/about"));
    // A known text, so that any change shows when the copy link has done its work.
    SClipboard::SetText(L"before");
    SDlgWke dlg;
    std::wstring clip;
    std::vector<std::wstring> openedBeforeClose;
    bool openKept = false;
    const int result =
        Run(dlg,
            [&]
            {
                // The clicks below go to pixel positions, so the page has to be painted and not
                // just loaded.
                ASSERT_TRUE(Wkes().WaitFor([&] { return dlg.IsPageLoaded() && PageDrawn(dlg, 100); }));
                ClickPage(dlg, kOpen);
                ASSERT_TRUE(Wkes().WaitFor([&] { return !opened.empty(); }));
                // Opening an address must leave the dialog open; only the close link ends it.
                openKept = !dlg.IsEnded() && IsWindow(dlg.m_hWnd);
                // Clicked before the copy link on purpose. Once the clipboard has changed, the
                // earlier click has been dealt with too, so an opened file address would already
                // be in the list.
                ClickPage(dlg, kFile);
                ClickPage(dlg, kCopy);
                ASSERT_TRUE(Wkes().WaitFor([&] { return SClipboard::GetText() != L"before"; }));
                clip = SClipboard::GetText();
                openedBeforeClose = opened;
                ClickPage(dlg, kClose);
            });
    EXPECT_EQ(result, 8);
    EXPECT_TRUE(openKept);
    EXPECT_EQ(clip, L"复制的文字 copied");
    // The file address never reached the opener (it was clicked before the copy link).
    EXPECT_EQ(openedBeforeClose, std::vector<std::wstring>{L"https://example.invalid/more"});
    const auto sysinfo = server.RequestsFor("/sysinfo");
    ASSERT_FALSE(sysinfo.empty());
    // The text set on the service in SetUp comes back as UTF-8 after its way through the page's
    // function and the POST.
    EXPECT_EQ(sysinfo[0].body, "Linux 测试");
}

TEST_F(WebDialogGui, TheAdViewCannotCallTheDialogsFunctions)
{
    // The page notes the type of each function first and then tries two of them. Each call sits in
    // its own try, so an exception cannot keep the report from being sent. As the report is the
    // last step, its arrival means both attempts are over.
    server.Serve("/ad",
                 "<!DOCTYPE html><html><body><script>"
                 "var n=[typeof jsCopyTextData, typeof jsAboutDlgNotify, typeof jsCommonTipDlg].join(',');"
                 "try{jsCopyTextData('from the ad');}catch(e){}"
                 "try{jsAboutDlgNotify(-1);}catch(e){}"
                 "fetch('/ad-report',{method:'POST',body:n});</script></body></html>",
                 200, "text/html");
    server.Serve("/ad-report", "ok", 200, "text/plain");
    service.aboutUrl = S_CA2W(server.Url("/about"));
    SClipboard::SetText(L"untouched");
    SDlgWke dlg;
    SHostWnd ad;
    SXmlDoc layout;
    ASSERT_TRUE(layout.LoadString(
        LR"(<SOUI width="300" height="100"><root><wkeWebkit name="ad" pos="0,0,-0,-0" caption_height="0"/></root></SOUI>)"));
    ad.InitFromXml(layout.Root());
    bool stillOpen = false;
    Run(dlg,
        [&]
        {
            // The ad is loaded while the dialog is open with its page, so the functions do exist
            // in the process and are absent only from this other view.
            ASSERT_TRUE(Wkes().WaitFor([&] { return dlg.IsPageLoaded(); }));
            ASSERT_NE(ad.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0), nullptr);
            ad.FindChildByName<SWkeWebkit>(L"ad")->SetAttribute(L"url", S_CA2W(server.Url("/ad")), FALSE);
            ASSERT_TRUE(Wkes().WaitFor([&] { return !server.RequestsFor("/ad-report").empty(); }));
            // A close request set off by the ad might still be queued; handling the messages first
            // makes the reading of stillOpen meaningful.
            Wkes().Kit().Pump();
            stillOpen = !dlg.IsEnded();
            // The second window goes while the dialog's loop is still running, before the dialog
            // itself is ended.
            ad.DestroyWindow();
            dlg.EndDialog(2);
        });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(SClipboard::GetText(), L"untouched");
    const auto report = server.RequestsFor("/ad-report");
    ASSERT_FALSE(report.empty());
    // All three names must be undefined in the ad's view; functions that exist but refuse to work
    // would fail here.
    EXPECT_EQ(report[0].body, "undefined,undefined,undefined");
}

TEST_F(WebDialogGui, TheFeedbackPageOpensAddressesAndCloses)
{
    server.Serve(
        "/feedback",
        "<!DOCTYPE html><html><body style=\"margin:0;width:500px;height:300px\">feedback</body></html>", 200,
        "text/html");
    service.feedbackUrl = S_CA2W(server.Url("/feedback"));
    SDlgWke dlg;
    dlg.SetPageKind(WKE_PAGE_FEEDBACK);
    const int result = Run(
        dlg,
        [&]
        {
            ASSERT_TRUE(Wkes().WaitFor([&] { return dlg.IsPageLoaded(); }));
            // With closing forbidden, the dialog can end with 8 only if fb_close lifts the ban
            // itself.
            dlg.SetCloseAllowed(false);
            // The file address goes first and must be refused. fb_close waits for the promise of
            // the second call, so the web address has been handled before the dialog ends.
            CWkeEngine::Api()->wkeRunJSW(
                dlg.GetWebView(), L"fb_OpenUrl('file:///etc/passwd');"
                                  L"fb_OpenUrl('http://example.invalid/fb').then(function(){fb_close(0);});");
        });
    EXPECT_EQ(result, 8) << "fb_close allows closing again and ends the dialog";
    // Exactly one entry: the web address was opened once, and the file address never reached the
    // handler.
    EXPECT_EQ(opened, std::vector<std::wstring>{L"http://example.invalid/fb"});
}
