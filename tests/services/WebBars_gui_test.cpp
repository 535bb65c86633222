// The bars over the real web engine: the bottom bar's ad view loads the ad page, shows it, hands
// the page's clicks to the real promo stand-in and runs its status in the page as adStatus(...);
// without the library or one of its entries the page still runs. The caption's About item opens
// the web dialog on the About address, and CD_WEB_SCRIPT runs in it while it shows. The About
// dialog's screenshot stays in build/gui-shots/.
#include "services/WebDialogOpener.h"

#include "platform/soui/core/SApplication.h"
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/ShellExecute.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProgramSkins.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestProductService.h"
#include "tests/support/ProgramUi.h"
#include "tests/support/WebTestPages.h"
#include "tests/support/WkeTestEngine.h"
#include "tests/support/XScreenshot.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SCtrlPart.h"
#include "ui/dialogs/ToolTipFactory.h"
#include "ui/parts/SPartBottom.h"
#include "ui/parts/SPartCaption.h"
#include "ui/startup/ProgramClasses.h"
#include "utility/CopyDataPacket.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace SOUI;

namespace
{
WkeTestEngine& Wkes()
{
    return WkeTestEngine::Get();
}

// The program's look, and the classes registered once the web engine runs.
void LoadProgramUi()
{
    static bool registered = false;
    ASSERT_NO_FATAL_FAILURE(LoadProgramUiOnce());
    if (!registered)
        RegisterProgramClassesAfterWebEngine();
    registered = true;
}

class AdService : public TestProductService
{
public:
    bool GetAdSwitch() const override { return true; }
    std::wstring GetAdServerBase() const override { return adBase; }
    std::wstring adBase;
};

// A status that has to be escaped to stay one string: quotes, a backslash, a line break, the end
// of a script block and a line separator.
const std::string kClickArg = "q\\\"'\\\\<\\/script>\\n\\u2028x";
const std::string kClickText = "q\"'\\</script>\n\xE2\x80\xA8x";

// Records what adStatus gets (the raw text as the body), and says when its own click has returned.
std::string AdPage()
{
    return "<html><body style='margin:0;background:#20A040'>ad<script>"
           "function adStatus(s){fetch('/status',{method:'POST',body:s});}"
           "window.onload=async function(){await adClick(\"" +
           kClickArg +
           "\",'b');fetch('/clicked',{method:'POST',body:'1'});};"
           "</script></body></html>";
}

std::string AboutPage()
{
    return "<html><body style='margin:0;width:400px;height:300px;background:#C03020'>"
           "<script>window.onload=function(){fetch('/loaded');};</script></body></html>";
}

class BarsWeb : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { WkeTestEngine::Release(); }
    void SetUp() override
    {
        ASSERT_TRUE(Wkes().Ok()) << "no display, kit or engine";
        ASSERT_NO_FATAL_FAILURE(LoadProgramUi());
        app = std::make_unique<SApplication>(SUiContext::Get().RenderFactory());
        CAutoRefPtr<IToolTipFactory> tips;
        tips.Attach(new ToolTipFactory());
        app->SetToolTipFactory(tips);
        CModalDlgStack::GetInstance().Reset();
        ShellExecuteService::SetHandler([](const ShellExecuteService::Call&, const std::vector<std::string>&)
                                        { return true; });
        service.adBase = Utf8ToWide(server.Url(""));
        while (!service.adBase.empty() && service.adBase.back() == L'/')
            service.adBase.pop_back();
        server.Serve("/Index/Ad/newClientAd", AdPage(), 200, "text/html; charset=utf-8");
        server.Serve("/status", "", 204, "text/plain");
        server.Serve("/clicked", "", 204, "text/plain");
        server.Serve("/about", AboutPage(), 200, "text/html; charset=utf-8");
        server.Serve("/loaded", "", 204, "text/plain");
        server.Serve("/ran", "", 204, "text/plain");
    }
    void TearDown() override
    {
        ShellExecuteService::SetHandler(nullptr);
        CModalDlgStack::GetInstance().Reset();
        app.reset();
    }
    std::unique_ptr<XmlWnd> Host(const wchar_t* partXml)
    {
        std::wstring xml = LR"(<SOUI title="bars" width="900" height="640"><root colorBkgnd="#3070C0">)";
        xml += partXml;
        xml += L"</root></SOUI>";
        auto wnd = std::make_unique<XmlWnd>(xml.c_str());
        EXPECT_NE(wnd->CreateEx(nullptr, WS_POPUP, 0, 10, 10, 900, 640), nullptr);
        ShowWindow(wnd->m_hWnd, SW_SHOWNOACTIVATE);
        return wnd;
    }
    size_t Count(const std::string& path) const { return server.RequestsFor(path).size(); }

    std::unique_ptr<SApplication> app;
    AdService service;
    HttpTestServer server;
    PostedSteps steps;
};
} // namespace

TEST_F(BarsWeb, AdClickStatusComesBackEscapedAndTheViewShowsOnlyALoadedPage)
{
    TempHome home;
    home.MakeDir("none");
    home.MakeDir("partial");
    std::filesystem::copy_file(std::string(VNSM_BIN_DIR) + "/libvnsm_noexport.so",
                               home.Path("partial/libpromo.so"));
    home.SetEnv("VNSM_PROMO_LOG", home.Path("promo.log"));
    struct Row
    {
        std::wstring folder;
        bool active;
    };
    const Row rows[] = {
        {Utf8ToWide(VNSM_BIN_DIR), true}, {home.WPath("none"), false}, {home.WPath("partial"), false}};
    size_t statuses = 0, clicks = 0;
    for (const Row& r : rows)
    {
        SCOPED_TRACE(WideToUtf8(r.folder));
        auto wnd =
            Host(LR"(<part name="part_bottom" pos="0,560,-0,-0" src="LAYOUTGLOBAL:part_main_bottom"/>)");
        auto* part = wnd->FindChildByName<SCtrlPart>(L"part_bottom");
        ASSERT_NE(part, nullptr);
        wnd->AddPartWnd(part);
        SPartBottom bottom(wnd.get(), part);
        bottom.UseAdLibraryFolder(r.folder);
        part->SetPartHandler(&bottom);
        EXPECT_EQ(bottom.AdLink().IsActive(), r.active);
        SWindow* ad = wnd->FindChildByName(L"ui_ad");
        ASSERT_NE(ad, nullptr);
        EXPECT_FALSE(ad->IsVisible()) << "hidden until its page has loaded";

        // The page clicks once on load; its call returns after the manager had it.
        ASSERT_TRUE(Wkes().WaitFor([&] { return Count("/clicked") > clicks; }));
        clicks = Count("/clicked");
        // The page's own requests and the engine's load notice come on separate roads.
        EXPECT_TRUE(Wkes().WaitFor([&] { return !!ad->IsVisible(); })) << "the loaded page shows";
        if (r.active)
        {
            ASSERT_TRUE(Wkes().WaitFor([&] { return Count("/status") > statuses; }));
            const auto got = server.RequestsFor("/status");
            EXPECT_EQ(got.back().body, "clicked:" + kClickText) << "one string, as the manager said it";
        }
        EXPECT_EQ(Count("/status"), statuses + (r.active ? 1 : 0));
        statuses = Count("/status");

        // A load that fails hides the view again.
        ad->SetAttribute(L"url", Utf8ToWide(server.Url("/gone")).c_str());
        ASSERT_TRUE(Wkes().WaitFor([&] { return !ad->IsVisible(); }));
        wnd->DestroyWindow();
    }
}

TEST_F(BarsWeb, AboutOpensTheWebDialogOnTheAboutAddressAndTakesWebScripts)
{
    service.aboutUrl = Utf8ToWide(server.Url("/about"));
    auto wnd =
        Host(LR"(<part name="part_caption" pos="0,0,-0,40" src="LAYOUTGLOBAL:part_main_caption_ovs"/>)");
    auto* part = wnd->FindChildByName<SCtrlPart>(L"part_caption");
    ASSERT_NE(part, nullptr);
    wnd->AddPartWnd(part);
    SPartCaptionOvs caption(wnd.get(), part);
    WebDialogOpener::Attach(caption);
    part->SetPartHandler(&caption);

    auto sendScript = [&](const wchar_t* script)
    {
        CopyDataPacket packet;
        packet.command = CD_WEB_SCRIPT;
        packet.text = script;
        SendCopyDataPacket(&packet, wnd->m_hWnd, 0);
    };
    HWND dialog = nullptr;
    steps.Post(
        [&]
        {
            dialog = CModalDlgStack::GetInstance().GetTopParent();
            ASSERT_TRUE(Wkes().WaitFor([&] { return Count("/loaded") == 1; }));
            // The page may load before the dialog takes its size: the centre is read on each shot.
            RECT rc{};
            std::uint32_t seen = 0;
            XScreenshot shot;
            const bool drawn = shot.TakeWhen(
                Wkes().X().Display(), [] { Wkes().Kit().Pump(); },
                [&](const XScreenshot& s)
                {
                    GetWindowRect(dialog, &rc);
                    seen = s.At((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
                    return seen == 0xC03020 || seen == 0x2030C0;
                });
            shot.SavePng(XScreenshot::KeptPath("about-from-menu.png"));
            EXPECT_TRUE(drawn) << "the About page on screen; the dialog at " << rc.left << "," << rc.top << " "
                               << rc.right - rc.left << "x" << rc.bottom - rc.top << " shows #" << std::hex
                               << seen << " at its centre (build/gui-shots/about-from-menu.png)";
            // The page closes itself from a script the caption hands on.
            sendScript(L"fetch('/ran').then(function(){jsAboutDlgNotify(-1);})");
        });
    SendMessageW(wnd->m_hWnd, WM_COMMAND, 6, 0);
    EXPECT_NE(dialog, wnd->m_hWnd) << "a dialog was on top while the item ran";
    EXPECT_EQ(Count("/about"), 1u);
    EXPECT_EQ(Count("/ran"), 1u);
    EXPECT_TRUE(CModalDlgStack::GetInstance().IsEmpty());
    // The dialog is gone: a later script has nothing to run in.
    sendScript(L"fetch('/ran')");
    wnd->DestroyWindow();
}
