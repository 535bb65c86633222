// The web view over the real engine (WebKitGTK on a private Xvfb), against pages of a loopback
// server: what the page shows, script functions, failures, the timeout, cookies, and the links the
// engine refuses. One engine serves the whole program.
#include "ui/wke/SWkeWebkit.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/WebTestPages.h"
#include "tests/support/WkeTestEngine.h"
#include "tests/support/XScreenshot.h"
#include "ui/UiMessageIds.h"
#include "ui/wke/CWkeEngine.h"
#include "ui/wke/WkeViewRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SOUI;

namespace
{
// A host that keeps the load states its web views post.
class WebHost : public SHostWnd
{
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override
    {
        if (uMsg == UM_WKE_LOAD_STATE)
        {
            states.push_back({static_cast<int>(static_cast<LONG_PTR>(wParam)), reinterpret_cast<SWkeWebkit*>(lParam)});
            lResult = 0;
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    struct State
    {
        int state;
        SWkeWebkit* view;
    };
    std::vector<State> states;
    std::vector<int> StatesOf(SWkeWebkit* view) const
    {
        std::vector<int> out;
        for (const State& s : states)
            if (s.view == view)
                out.push_back(s.state);
        return out;
    }
};

struct CodeLog
{
    std::vector<int> codes;
    bool On(EventArgs* e)
    {
        codes.push_back(static_cast<EventWkeNotify*>(e)->code);
        return false;
    }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

// One window with one or two web views ("web", "web2") filling it side by side.
struct Page
{
    explicit Page(int views = 1)
    {
        const std::wstring markup =
            views == 1 ? L"<SOUI width=\"400\" height=\"300\"><root colorBkgnd=\"#808080\">"
                         L"<wkeWebkit name=\"web\" pos=\"0,0,-0,-0\" caption_height=\"0\"/></root></SOUI>"
                       : L"<SOUI width=\"800\" height=\"300\"><root colorBkgnd=\"#808080\">"
                         L"<wkeWebkit name=\"web\" pos=\"0,0,400,-0\" caption_height=\"0\"/>"
                         L"<wkeWebkit name=\"web2\" pos=\"400,0,-0,-0\" caption_height=\"0\"/></root></SOUI>";
        SXmlDoc layout;
        EXPECT_TRUE(layout.LoadString(markup));
        EXPECT_TRUE(host.InitFromXml(layout.Root()));
        EXPECT_NE(host.CreateEx(nullptr, WS_POPUP, 0, 10, 10, 0, 0), nullptr);
        ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
        web = host.FindChildByName<SWkeWebkit>(L"web");
        web2 = host.FindChildByName<SWkeWebkit>(L"web2");
        if (web)
            web->subscribeEvent(EVT_WKE_NOTIFY, Subscriber(&CodeLog::On, &log));
        if (web2)
            web2->subscribeEvent(EVT_WKE_NOTIFY, Subscriber(&CodeLog::On, &log2));
    }
    // Loads the address and waits for its end (loaded or failed); the state posted.
    int Load(const std::string& url, SWkeWebkit* view = nullptr)
    {
        view = view ? view : web;
        const size_t before = host.StatesOf(view).size();
        view->SetAttribute(L"url", S_CA2W(url), FALSE);
        EXPECT_TRUE(Wkes().WaitFor([&] { return host.StatesOf(view).size() > before; })) << url;
        return host.StatesOf(view).size() > before ? host.StatesOf(view)[before] : 1;
    }
    COLORREF Pixel(int x, int y) { return host.GetCanvas()->GetCurrentBitmap()->GetPixel(x, y); }
    static WkeTestEngine& Wkes() { return WkeTestEngine::Get(); }

    WebHost host;
    SWkeWebkit* web = nullptr;
    SWkeWebkit* web2 = nullptr;
    CodeLog log, log2;
};

std::string Html(const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
           "<body style=\"margin:0;width:400px;height:300px;background:#ffffff\">" +
           body + "</body></html>";
}

class SWkeWebkitGui : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { WkeTestEngine::Release(); }
    void SetUp() override { ASSERT_TRUE(WkeTestEngine::Get().Ok()) << "no display, kit or engine"; }
    HttpTestServer server;
};

TEST_F(SWkeWebkitGui, ShowsLayoutPictureAndScriptWrittenText)
{
    server.Serve("/pic.png", GreenSquarePng(), 200, "image/png");
    server.Serve("/page",
                 Html("<div style=\"display:flex;height:100px\"><div style=\"flex:1;background:#ff0000\"></div>"
                      "<div style=\"flex:1;background:#0000ff\"></div></div>"
                      "<img src=\"/pic.png\" style=\"position:absolute;left:20px;top:120px;width:64px;height:64px\">"
                      "<div id=\"t\" style=\"position:absolute;left:100px;top:120px;width:280px;height:60px;"
                      "font:bold 28px sans-serif;color:#000000\"></div>"
                      "<script>document.getElementById('t').textContent='Written by script';</script>"),
                 200, "text/html");
    Page page;
    ASSERT_NE(page.web, nullptr);
    ASSERT_EQ(page.Load(server.Url("/page")), SWkeWebkit::kLoaded);
    EXPECT_EQ(page.log.Count(WKE_NOTIFY_LOADED), 1);
    EXPECT_EQ(page.web->GetContentSize(), CSize(400, 300));

    auto darkInText = [&]
    {
        int n = 0;
        for (int y = 120; y < 180; ++y)
            for (int x = 100; x < 380; ++x)
                n += NearColour(page.Pixel(x, y), 0, 0, 0) ? 1 : 0;
        return n;
    };
    // Pixels come with the engine's paints after the load: wait for the picture in full.
    const bool shown = Page::Wkes().WaitFor(
        [&]
        {
            return NearColour(page.Pixel(100, 50), 255, 0, 0) && NearColour(page.Pixel(300, 50), 0, 0, 255) &&
                   NearColour(page.Pixel(52, 152), 0x20, 0xA0, 0x40) && darkInText() > 150;
        });
    page.Wkes().Kit().SavePng(&page.host, XScreenshot::KeptPath("web-view.png"));
    EXPECT_TRUE(shown) << "red " << std::hex << page.Pixel(100, 50) << " blue " << page.Pixel(300, 50) << " picture "
                       << page.Pixel(52, 152) << std::dec << " text pixels " << darkInText();
    EXPECT_TRUE(NearColour(page.Pixel(200, 250), 255, 255, 255)) << "the page's white below its content";
    EXPECT_GT(page.log.Count(WKE_NOTIFY_PAINTED), 0);
}

struct CallLog
{
    struct Call
    {
        int number;
        std::wstring text;
        wkeWebView view;
    };
    std::vector<Call> calls;
    std::vector<std::wstring> reports;
};

jsValue Notify(jsExecState es, void* param)
{
    const WkeApi* api = CWkeEngine::Api();
    auto* log = static_cast<CallLog*>(param);
    log->calls.push_back({api->jsToInt(es, api->jsArg(es, 0)), api->jsToStringW(es, api->jsArg(es, 1)),
                          api->jsGetWebView(es)});
    return api->jsString(es, "pong");
}

jsValue Report(jsExecState es, void* param)
{
    const WkeApi* api = CWkeEngine::Api();
    static_cast<CallLog*>(param)->reports.push_back(api->jsToStringW(es, api->jsArg(es, 0)));
    return api->jsUndefined();
}

TEST_F(SWkeWebkitGui, ABindingCalledFromThePageReachesC)
{
    server.Serve("/bind",
                 Html("<script>jsNotify(7,'h\u00e9llo \u4e2d').then(function(r){ jsNotify(-1, r); });</script>"), 200,
                 "text/html; charset=utf-8");
    Page page;
    CallLog log;
    page.web->BindFunction("jsNotify", Notify, &log, 2);
    ASSERT_EQ(page.Load(server.Url("/bind")), SWkeWebkit::kLoaded);
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return log.calls.size() >= 2; }));
    EXPECT_EQ(log.calls[0].number, 7);
    EXPECT_EQ(log.calls[0].text, L"h\u00e9llo \u4e2d");
    EXPECT_EQ(log.calls[0].view, page.web->GetWebView());
    EXPECT_EQ(FindWkeWebkit(log.calls[0].view), page.web);
    EXPECT_EQ(log.calls[1].number, -1);
    EXPECT_EQ(log.calls[1].text, L"pong") << "the C function's answer reaches the page";
}

TEST_F(SWkeWebkitGui, ClicksKeysAndTheProgramsScriptReachThePage)
{
    server.Serve("/input",
                 Html("<input id=\"i\" onfocus=\"report('focus')\" oninput=\"report('value:'+this.value)\" "
                      "style=\"position:absolute;left:10px;top:10px;width:200px;height:30px\">"
                      "<button style=\"position:absolute;left:10px;top:100px;width:200px;height:50px\" "
                      "onclick=\"report('clicked:'+document.getElementById('i').value)\">go</button>"),
                 200, "text/html");
    Page page;
    CallLog log;
    page.web->BindFunction("report", Report, &log, 1);
    ASSERT_EQ(page.Load(server.Url("/input")), SWkeWebkit::kLoaded);
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return page.log.Count(WKE_NOTIFY_PAINTED) > 0; }));
    KitFixture& kit = Page::Wkes().Kit();
    kit.Click(&page.host, 60, 25);
    // Typing goes to the field once the page has moved its focus there.
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return !log.reports.empty(); }));
    EXPECT_EQ(log.reports[0], L"focus");
    kit.Text(&page.host, "ab");
    // Keys and clicks travel to the page separately: the click waits for the text to arrive.
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return log.reports.size() >= 3; }));
    EXPECT_EQ(log.reports[1], L"value:a");
    EXPECT_EQ(log.reports[2], L"value:ab");
    kit.Click(&page.host, 60, 125);
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return log.reports.size() >= 4; }));
    EXPECT_EQ(log.reports[3], L"clicked:ab");

    CWkeEngine::Api()->wkeRunJSW(page.web->GetWebView(), L"report('from the program')");
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return log.reports.size() >= 5; }));
    EXPECT_EQ(log.reports[4], L"from the program");
}

TEST_F(SWkeWebkitGui, ABindingIsNotServedToAnotherViewOrOrigin)
{
    HttpTestServer other;
    // Another view asks for the first view's function by the engine's own channel.
    server.Serve("/probe",
                 Html("<script>report(typeof window.secretFn);"
                      "window.webkit.messageHandlers.wkeCall.postMessage({n:'secretFn',a:[]})"
                      ".then(function(){report('called');},function(){report('refused');});</script>"),
                 200, "text/html");
    // The view's own page moves to another origin, whose script calls the function.
    server.Serve("/owner", Html("<script>location.href='" + other.Url("/foreign") + "';</script>"), 200, "text/html");
    other.Serve("/foreign",
                Html("<script>secretFn().then(function(){fetch('/called');},function(){fetch('/refused');});</script>"),
                200, "text/html");
    other.Serve("/refused", "no", 200, "text/plain");
    other.Serve("/called", "yes", 200, "text/plain");

    Page page(2);
    ASSERT_NE(page.web2, nullptr);
    CallLog secret, reports;
    page.web->BindFunction("secretFn", Notify, &secret, 0);
    page.web2->BindFunction("report", Report, &reports, 1);
    ASSERT_EQ(page.Load(server.Url("/probe"), page.web2), SWkeWebkit::kLoaded);
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return reports.reports.size() >= 2; }));
    std::sort(reports.reports.begin(), reports.reports.end());
    EXPECT_EQ(reports.reports, (std::vector<std::wstring>{L"refused", L"undefined"}));

    page.web->SetAttribute(L"url", S_CA2W(server.Url("/owner")), FALSE);
    ASSERT_TRUE(Page::Wkes().WaitFor(
        [&] { return !other.RequestsFor("/refused").empty() || !other.RequestsFor("/called").empty(); }));
    EXPECT_EQ(other.RequestsFor("/called").size(), 0u);
    EXPECT_TRUE(secret.calls.empty());
}

TEST_F(SWkeWebkitGui, AnErrorStatusOrAClosedPortFailsOnce)
{
    server.Serve("/ok", Html("ok"), 200, "text/html");
    server.Serve("/gone", "<html><body>not here</body></html>", 404, "text/html");
    const struct
    {
        const char* what;
        std::string url;
    } cases[] = {
        {"404", server.Url("/gone")},
        {"closed port", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Page page;
        EXPECT_EQ(page.Load(c.url), SWkeWebkit::kFailed);
        EXPECT_FALSE(page.web->IsTimerActive());
        // A load after it reports its own end, and nothing more came for the failed one.
        EXPECT_EQ(page.Load(server.Url("/ok")), SWkeWebkit::kLoaded);
        EXPECT_EQ(page.host.StatesOf(page.web), (std::vector<int>{SWkeWebkit::kFailed, SWkeWebkit::kLoaded}));
        EXPECT_EQ(page.log.Count(WKE_NOTIFY_FAILED), 1);
        EXPECT_EQ(page.log.Count(WKE_NOTIFY_LOADED), 1);
    }
}

TEST_F(SWkeWebkitGui, ASilentRouteTimesOutAndItsLateReportIsSwallowed)
{
    HttpTestServer::Answer silent;
    silent.headerDelay = std::chrono::hours(1);
    server.Set("/silent", silent);
    server.Serve("/ok", Html("ok"), 200, "text/html");
    Page page;
    page.web->SetAttribute(L"url", S_CA2W(server.Url("/silent")), FALSE);
    ASSERT_TRUE(page.web->IsTimerActive());
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return !server.RequestsFor("/silent").empty(); }));
    for (int i = 0; i < 3099; ++i)
        page.web->OnNextFrame();
    page.Wkes().Kit().Pump();
    EXPECT_TRUE(page.host.StatesOf(page.web).empty()) << "still within 31 s";
    page.web->OnNextFrame();
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return !page.host.StatesOf(page.web).empty(); }));
    EXPECT_EQ(page.host.StatesOf(page.web), std::vector<int>{SWkeWebkit::kTimedOut});
    EXPECT_EQ(page.log.Count(WKE_NOTIFY_TIMED_OUT), 1);
    EXPECT_FALSE(page.web->IsTimerActive());

    EXPECT_EQ(page.Load(server.Url("/ok")), SWkeWebkit::kLoaded) << "the engine is free for the next page";
    EXPECT_EQ(page.host.StatesOf(page.web), (std::vector<int>{SWkeWebkit::kTimedOut, SWkeWebkit::kLoaded}));
    EXPECT_EQ(page.log.Count(WKE_NOTIFY_FAILED), 0);
}

TEST_F(SWkeWebkitGui, OnlyHttpAddressesAreTimed)
{
    Page page;
    const struct
    {
        const wchar_t* url;
        bool timed;
    } cases[] = {{L"FILE:///nowhere/page.html", false}, {L"", false}, {L"http://127.0.0.1:9/", true}};
    for (const auto& c : cases)
    {
        page.web->SetAttribute(L"url", c.url, FALSE);
        EXPECT_EQ(page.web->IsTimerActive(), c.timed) << S_CW2A(c.url);
    }
}

// The engine's own reports, without a control in between.
struct EngineLog
{
    std::vector<std::wstring> urls;
    int newWindows = 0;
    std::vector<std::wstring> finished;
};

TEST_F(SWkeWebkitGui, NewWindowsAndOtherSchemesAreRefused)
{
    server.Serve("/links",
                 Html("<a id=\"nw\" href=\"/popup\" target=\"_blank\">new</a>"
                      "<a id=\"f\" href=\"file:///etc/hostname\">file</a>"
                      "<script>document.getElementById('nw').click();document.getElementById('f').click();"
                      "window.open('/popup2');setTimeout(function(){location.href='/end';},0);</script>"),
                 200, "text/html");
    server.Serve("/end", Html("end"), 200, "text/html");
    const WkeApi* api = CWkeEngine::Api();
    wkeWebView view = api->wkeCreateWebView();
    ASSERT_NE(view, nullptr);
    EngineLog log;
    api->wkeSetNavigationToNewWindowEnable(view, false);
    api->wkeOnURLChanged(
        view, [](wkeWebView, void* p, const wkeString url)
        { static_cast<EngineLog*>(p)->urls.push_back(CWkeEngine::Api()->wkeToStringW(url)); },
        &log);
    api->wkeOnCreateView(
        view, [](wkeWebView v, void* p, wkeNavigationType, const wkeString, const wkeWindowFeatures*)
        {
            ++static_cast<EngineLog*>(p)->newWindows;
            return v;
        },
        &log);
    api->wkeOnLoadingFinish(
        view, [](wkeWebView, void* p, const wkeString url, wkeLoadingResult, const wkeString)
        { static_cast<EngineLog*>(p)->finished.push_back(CWkeEngine::Api()->wkeToStringW(url)); },
        &log);
    api->wkeResize(view, 400, 300);
    api->wkeLoadURLW(view, S_CA2W(server.Url("/links")).c_str());
    const std::wstring end = S_CA2W(server.Url("/end"));
    EXPECT_TRUE(Page::Wkes().WaitFor([&] { return std::count(log.finished.begin(), log.finished.end(), end) > 0; }));
    api->wkeDestroyWebView(view);
    EXPECT_EQ(log.newWindows, 0);
    EXPECT_TRUE(server.RequestsFor("/popup").empty());
    EXPECT_TRUE(server.RequestsFor("/popup2").empty());
    for (const std::wstring& url : log.urls)
        EXPECT_EQ(url.rfind(L"file:", 0), std::wstring::npos) << S_CW2A(url);
}

TEST_F(SWkeWebkitGui, ACookieComesBackOnTheNextLoadAndAfterARestart)
{
    HttpTestServer::Answer set;
    set.body = Html("set");
    set.contentType = "text/html";
    set.headers.insert({"Set-Cookie", "sid=abc123; Max-Age=3600; Path=/"});
    server.Set("/set", set);
    server.Serve("/check", Html("check"), 200, "text/html");
    {
        Page page;
        ASSERT_EQ(page.Load(server.Url("/set")), SWkeWebkit::kLoaded);
        ASSERT_EQ(page.Load(server.Url("/check")), SWkeWebkit::kLoaded);
    }
    ASSERT_EQ(server.RequestsFor("/check").size(), 1u);
    EXPECT_NE(server.RequestsFor("/check")[0].Header("cookie").find("sid=abc123"), std::string::npos);

    const std::string file = S_CW2A(SWkeWebkit::CookiePath());
    std::string path = file;
    std::replace(path.begin(), path.end(), '\\', '/');
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store is the user's alone";
    EXPECT_EQ(path.rfind(Page::Wkes().Home().Root(), 0), 0u) << "kept in the user's folder";

    Page::Wkes().Restart();
    ASSERT_NE(CWkeEngine::Start(), nullptr);
    {
        Page page;
        ASSERT_EQ(page.Load(server.Url("/check")), SWkeWebkit::kLoaded);
    }
    ASSERT_EQ(server.RequestsFor("/check").size(), 2u);
    EXPECT_NE(server.RequestsFor("/check")[1].Header("cookie").find("sid=abc123"), std::string::npos)
        << "the cookie survives the engine";
}
} // namespace
