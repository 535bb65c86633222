// The web view over the real engine (WebKitGTK on a private Xvfb), against pages of a loopback
// server: what the page shows, script functions and who may call them, failures, the timeout,
// cookies, new windows, and the input method at the caret. One engine serves the whole program.
#include "ui/wke/SWkeWebkit.h"

#include "platform/soui/core/SImeText.h"
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WebTestPages.h"
#include "tests/support/WkeTestEngine.h"
#include "tests/support/XScreenshot.h"
#include "ui/UiMessageIds.h"
#include "ui/wke/CWkeEngine.h"
#include "ui/wke/WkeViewRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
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
    // Answers UM_WKE_LOAD_STATE itself and hands every other message to SHostWnd. The state comes
    // in wParam and the sending view in lParam, so one host can tell two views apart.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override
    {
        if (uMsg == UM_WKE_LOAD_STATE)
        {
            // The step through LONG_PTR keeps the sign of a state that was posted as a negative
            // number. The view pointer serves as an identity here: it is compared later in
            // StatesOf and not followed.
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
    // Kept in order of arrival and not cleared between loads. A test that loads several pages must
    // either compare the whole list or remember the count before its own load.
    std::vector<State> states;
    // Returns a fresh copy with the states of one view, oldest first. The result does not grow as
    // messages arrive, so a waiting condition has to call this again each time.
    std::vector<int> StatesOf(SWkeWebkit* view) const
    {
        std::vector<int> out;
        for (const State& s : states)
            if (s.view == view)
                out.push_back(s.state);
        return out;
    }
};

// Collects the codes of a view's EVT_WKE_NOTIFY events. These are separate from the states WebHost
// gathers: a code is logged while the view fires the event, a state arrives with the window's
// messages.
struct CodeLog
{
    std::vector<int> codes;
    // The cast holds because Page subscribes this handler to EVT_WKE_NOTIFY alone. Subscribing it
    // to another event would read a code out of the wrong type.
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
    // Any count other than 1 gives the two-view layout. Each view is 400 by 300 in both layouts,
    // the size Html gives its body, and caption_height 0 goes with coordinates counted from the
    // view's top edge. googletest's ASSERT macros cannot be used in a constructor, so a failure
    // here is recorded and construction goes on.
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
        // Stays null in the one-view layout, hence the check before subscribing below.
        web2 = host.FindChildByName<SWkeWebkit>(L"web2");
        if (web)
            web->subscribeEvent(EVT_WKE_NOTIFY, Subscriber(&CodeLog::On, &log));
        if (web2)
            web2->subscribeEvent(EVT_WKE_NOTIFY, Subscriber(&CodeLog::On, &log2));
    }
    // Loads the address and waits for its end (loaded or failed); the state posted.
    int Load(const std::string& url, SWkeWebkit* view = nullptr)
    {
        // The count is taken before the address is set, so the state at that index is the first
        // one posted since this call, even if more follow. An earlier load of the same view must
        // have ended already, or its late state would be taken for this one's. If nothing arrives
        // within the wait, the expectation fails and 1 is returned.
        view = view ? view : web;
        const size_t before = host.StatesOf(view).size();
        view->SetAttribute(L"url", S_CA2W(url), FALSE);
        EXPECT_TRUE(Wkes().WaitFor([&] { return host.StatesOf(view).size() > before; })) << url;
        return host.StatesOf(view).size() > before ? host.StatesOf(view)[before] : 1;
    }
    // Reads the host's own canvas, so it shows what has been painted into the window so far and
    // not what the page is about to show. Coordinates are window pixels.
    COLORREF Pixel(int x, int y) { return host.GetCanvas()->GetCurrentBitmap()->GetPixel(x, y); }
    static WkeTestEngine& Wkes() { return WkeTestEngine::Get(); }

    WebHost host;
    SWkeWebkit* web = nullptr;
    SWkeWebkit* web2 = nullptr;
    CodeLog log, log2;
};

// The zero margin and the fixed 400 by 300 white body make page coordinates equal to view
// coordinates at 100 % scale. The pixel checks and clicks below rely on that.
std::string Html(const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
           "<body style=\"margin:0;width:400px;height:300px;background:#ffffff\">" +
           body + "</body></html>";
}

// The engine is shared by the tests of this suite and released after the last of them, while the
// server is a member and so is new for each test. Request lists therefore start empty in each
// test. A failed assertion in SetUp keeps the test body from running.
class SWkeWebkitGui : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { WkeTestEngine::Release(); }
    void SetUp() override { ASSERT_TRUE(WkeTestEngine::Get().Ok()) << "no display, kit or engine"; }
    HttpTestServer server;
};

// The two flex halves cover x 0 to 200 and 200 to 400, so (100, 50) and (300, 50) lie at their
// centres. The picture spans 20 to 84 across and 120 to 184 down, which puts its centre at (52,
// 152).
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

    // Counts near-black pixels inside the text box, x 100 to 380 and y 120 to 180. The served
    // markup leaves that box empty, so dark pixels there mean the script ran and its text was
    // drawn.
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
    // Saved before the result is checked, so the picture is there to look at when the wait has
    // failed.
    page.Wkes().Kit().SavePng(&page.host, XScreenshot::KeptPath("web-view.png"));
    EXPECT_TRUE(shown) << "red " << std::hex << page.Pixel(100, 50) << " blue " << page.Pixel(300, 50) << " picture "
                       << page.Pixel(52, 152) << std::dec << " text pixels " << darkInText();
    EXPECT_TRUE(NearColour(page.Pixel(200, 250), 255, 255, 255)) << "the page's white below its content";
    EXPECT_GT(page.log.Count(WKE_NOTIFY_PAINTED), 0);
}

// Filled by the two bound functions below: Notify adds to calls, Report to reports. A test passes
// the log's address to BindFunction and it comes back to them as param.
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

// Records its first two arguments and the view the call came from, then answers "pong". The page
// receives that answer through a promise, as the use of then() in the binding test shows.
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

// The page calls jsNotify(7, text), and when the answer arrives it calls jsNotify(-1, answer). The
// second record thus proves the way back, and its -1 shows that a negative number survives the
// crossing.
TEST_F(SWkeWebkitGui, ABindingCalledFromThePageReachesC)
{
    server.Serve("/bind",
                 Html("<script>jsNotify(7,'h\u00e9llo \u4e2d').then(function(r){ jsNotify(-1, r); });</script>"), 200,
                 "text/html; charset=utf-8");
    Page page;
    CallLog log;
    // Bound before the load because the page's inline script calls the function while the page is
    // still being parsed. The last argument matches the two values the page passes.
    page.web->BindFunction("jsNotify", Notify, &log, 2);
    ASSERT_EQ(page.Load(server.Url("/bind")), SWkeWebkit::kLoaded);
    // The second call waits on a promise, so it may come after the load has been reported as
    // ended.
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return log.calls.size() >= 2; }));
    EXPECT_EQ(log.calls[0].number, 7);
    EXPECT_EQ(log.calls[0].text, L"h\u00e9llo \u4e2d");
    EXPECT_EQ(log.calls[0].view, page.web->GetWebView());
    EXPECT_EQ(FindWkeWebkit(log.calls[0].view), page.web);
    EXPECT_EQ(log.calls[1].number, -1);
    EXPECT_EQ(log.calls[1].text, L"pong") << "the C function's answer reaches the page";
}

TEST_F(SWkeWebkitGui, ClicksKeysCompositionsAndTheProgramsScriptReachThePage)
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
    // The field covers x 10 to 210 and y 10 to 40, and the button below it y 100 to 150 at the
    // same x. Clicks at (60, 25) and (60, 125) land on them.
    kit.Click(&page.host, 60, 25);
    // Typing goes to the field once the page has moved its focus there.
    ASSERT_TRUE(Page::Wkes().WaitFor([&] { return !log.reports.empty(); }));
    EXPECT_EQ(log.reports[0], L"focus");
    // Each character raises its own input event, so "ab" adds two reports, "value:a" and
    // "value:ab". With the focus report before them that makes the three waited for.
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

    // An input method's composition: its candidates go to the page's caret, its text to the page.
    // A field 300 × 40 at (40, 60) holding "ab"; the caret goes to its end.
    server.Serve(
        "/ime",
        Html("<input id=\"i\" value=\"ab\" oninput=\"report(this.value)\" style=\"position:absolute;"
             "left:40px;top:60px;width:300px;height:40px;box-sizing:border-box;border:1px solid #000;"
             "padding:0 4px;font:20px sans-serif\">"
             "<script>document.addEventListener('mouseup',function(){report('up');},true);</script>"),
        200, "text/html");
    const WkeApi* api = CWkeEngine::Api();
    // At 150 % the engine draws at two thirds and its picture is enlarged: page pixels are
    // window pixels times 2/3.
    for (int scale : {100, 150})
    {
        SCOPED_TRACE(scale);
        // Turns page pixels into window pixels: at 150 the click at page point (200, 80) is sent
        // to window point (300, 120). Clicks and the input method's area use window pixels, while
        // wkeGetCaret answers in page pixels.
        auto window = [scale](int pagePx) { return pagePx * scale / 100; };
        page.host.GetRoot()->SendSwndMessage(UM_SET_SCALE, static_cast<WPARAM>(scale), 0);
        ASSERT_EQ(page.Load(server.Url("/ime")), SWkeWebkit::kLoaded);
        // The log is shared by both scales. Without clearing it, the second pass would find the
        // first pass's reports, and its final wait for "ab中文" would be met before anything was
        // typed.
        log.reports.clear();
        kit.Click(&page.host, window(200), window(80));
        // The engine hears of the caret from the page before the page's own listeners.
        ASSERT_TRUE(Page::Wkes().WaitFor([&] { return !log.reports.empty(); }));
        ASSERT_EQ(log.reports[0], L"up");
        // The text starts at 40 + 5, the field's left edge plus 1 of border and 4 of padding. The
        // caret is expected between 10 and 40 pixels further on, a range wide enough for whatever
        // sans-serif font draws "ab". With border-box sizing the field ends at y 100.
        const wkeRect caret = api->wkeGetCaret(page.web->GetWebView());
        EXPECT_GT(caret.x, 40 + 5 + 10) << "after the text, not at the field's edge";
        EXPECT_LT(caret.x, 40 + 5 + 40) << "at the end of \"ab\", not the field's far side";
        EXPECT_GE(caret.y, 60);
        EXPECT_LE(caret.y + caret.h, 100);

        RECT area{};
        kit.Compose(&page.host, "zhong");
        // The area must be the page's caret carried into window pixels. A caret top of 65, for
        // example, is expected at 97 for 150 %, and the tolerance of 1 allows for rounding in the
        // way there and back.
        ASSERT_TRUE(GetImeCaretArea(page.host.m_hWnd, area));
        // The view fills its host from (0, 0).
        EXPECT_NEAR(area.left, window(caret.x), 1);
        EXPECT_NEAR(area.top, window(caret.y), 1);
        EXPECT_NEAR(area.right, window(caret.x + caret.w), 1);
        EXPECT_NEAR(area.bottom, window(caret.y + caret.h), 1);

        // The committed text goes in at the caret, behind "ab". The wait looks at the last report
        // because the text may arrive in more than one input event.
        kit.Text(&page.host, "中文");
        ASSERT_TRUE(
            Page::Wkes().WaitFor([&] { return !log.reports.empty() && log.reports.back() == L"ab中文"; }));
    }
}

// A page that tries the function the program bound, by its name and by the engine's channel,
// then marks on its own server whether C answered ("/mark<n>-called") or not ("-refused").
std::string Probe(int n)
{
    // The script falls back to the message channel when the name is not a function, and a throw
    // there, such as for a missing window.webkit, becomes a rejected promise. Every route thus
    // ends in one of two image requests. Their address is relative, so the mark goes to the server
    // that served the probing document, not to the program's.
    const std::string mark = "/mark" + std::to_string(n) + "-";
    return Html("<script>var p;try{p=typeof secretFn==='function'?secretFn():"
                "window.webkit.messageHandlers.wkeCall.postMessage({n:'secretFn',a:[]});}"
                "catch(e){p=Promise.reject(e);}"
                "Promise.resolve(p).then(function(){new Image().src='" +
                mark + "called';},function(){new Image().src='" + mark + "refused';});</script>");
}

TEST_F(SWkeWebkitGui, ABindingIsServedToTheProgramsTopFrameOnly)
{
    HttpTestServer other;
    enum Where
    {
        Own,
        SecondView,
        Moved,
        CrossFrame,
        SameFrame,
        FrameMovedTop
    };
    // Both servers are on loopback but on different ports, and a different port is a different
    // origin. A probe served by "other" is therefore cross-origin to a page served by "server".
    const struct
    {
        const char* what;
        Where where;
        HttpTestServer* probeHost; // where the probing document comes from
        bool called;
    } rows[] = {
        {"the program's page", Own, &server, true},
        {"another view", SecondView, &server, false},
        {"the view after it navigated to another origin", Moved, &other, false},
        {"a cross-origin frame in the program's page", CrossFrame, &other, false},
        {"a same-origin frame in the program's page", SameFrame, &server, false},
        {"a frame that navigated the top page to another origin", FrameMovedTop, &other, false},
    };
    Page page(2);
    ASSERT_NE(page.web2, nullptr);
    CallLog secret, reports;
    page.web->BindFunction("secretFn", Notify, &secret, 0);
    // The second view has functions of its own, so its pages have the engine's side too.
    page.web2->BindFunction("report", Report, &reports, 1);
    // The row number is part of every path, because the servers and their request lists live
    // through all rows. Without it, a mark left by an earlier row could end a later row's wait.
    for (int n = 0; n < static_cast<int>(std::size(rows)); ++n)
    {
        const auto& row = rows[n];
        SCOPED_TRACE(row.what);
        const std::string id = std::to_string(n);
        row.probeHost->Serve("/probe" + id, Probe(n), 200, "text/html");
        const std::string probe = row.probeHost->Url("/probe" + id);
        // Starts as the probe's full address, which the first two rows load directly. The other
        // rows replace it with a path beginning with "/", and that first character is what later
        // tells the code to add the program server's address.
        std::string program = probe;
        SWkeWebkit* view = row.where == SecondView ? page.web2 : page.web;
        if (row.where == Moved)
            server.Serve(program = "/moved" + id, Html("<script>location.href='" + probe + "';</script>"),
                         200, "text/html");
        if (row.where == CrossFrame || row.where == SameFrame)
            server.Serve(program = "/framed" + id,
                         Html("<iframe src=\"" + probe + "\" style=\"width:300px;height:200px\"></iframe>"),
                         200, "text/html");
        if (row.where == FrameMovedTop)
        {
            // The frame moves the top page when clicked, as a user would.
            other.Serve("/mover" + id,
                        Html("<a href=\"" + probe +
                             "\" target=\"_top\" style=\"display:block;width:400px;"
                             "height:300px\">go</a><script>onload=function(){new Image().src='/ready" +
                             id + "';};</script>"),
                        200, "text/html");
            server.Serve(program = "/framing" + id,
                         Html("<iframe src=\"" + other.Url("/mover" + id) +
                              "\" style=\"border:0;width:400px;height:300px\"></iframe>"),
                         200, "text/html");
        }
        if (program[0] == '/')
            program = server.Url(program);
        // The secret log is not cleared between rows, so the calls of one row are those beyond
        // this count. A refused row must leave it unchanged whatever the page itself reported.
        const size_t before = secret.calls.size();
        view->SetAttribute(L"url", S_CA2W(program), FALSE);
        if (row.where == FrameMovedTop)
        {
            // The click must not come before the frame has loaded its link. The frame asks for
            // this image from its onload handler, so the request tells when it is ready. The link
            // fills the whole frame, which makes (100, 100) a hit.
            ASSERT_TRUE(Page::Wkes().WaitFor([&] { return !other.RequestsFor("/ready" + id).empty(); }));
            Page::Wkes().Kit().Click(&page.host, 100, 100);
        }
        const std::string mark = "/mark" + id + "-";
        // Waits for the mark rather than a load state, because in the moved and framed rows the
        // probing document is not the one whose address was set.
        ASSERT_TRUE(Page::Wkes().WaitFor(
            [&]
            {
                return !row.probeHost->RequestsFor(mark + "called").empty() ||
                       !row.probeHost->RequestsFor(mark + "refused").empty();
            }));
        EXPECT_EQ(!row.probeHost->RequestsFor(mark + "called").empty(), row.called);
        EXPECT_EQ(secret.calls.size(), before + (row.called ? 1 : 0)) << "calls that reached C";
        if (row.called && secret.calls.size() > before)
            EXPECT_EQ(FindWkeWebkit(secret.calls.back().view), page.web);
    }
    // None of the probing pages calls this function, so a report here would mean a call reached
    // the second view's binding by some other way.
    EXPECT_TRUE(reports.reports.empty());
}

TEST_F(SWkeWebkitGui, AnErrorStatusOrAClosedPortFailsOnce)
{
    server.Serve("/ok", Html("ok"), 200, "text/html");
    // The 404 comes with a body that could be displayed, so the failure has to be drawn from the
    // status and not from an empty page.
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

// The engine ends the stopped load with reports of its own, before or after the next load has
// begun (the next page at once: before the engine has even begun the silent one); either way they
// belong to no load and the next page, timed or not, reports only its own end.
TEST_F(SWkeWebkitGui, ASilentRouteTimesOutAndItsLateReportIsSwallowed)
{
    HttpTestServer::Answer silent;
    // Longer than the test can run, so the server takes the request but no answer begins while the
    // view is timing it.
    silent.headerDelay = std::chrono::hours(1);
    server.Set("/silent", silent);
    server.Serve("/ok", Html("ok"), 200, "text/html");
    ScratchDir dir;
    const std::filesystem::path file = dir.Path() / "ok.html";
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // page loads it.
    std::ofstream(file) << Html("ok");
    const struct
    {
        const char* what;
        bool atOnce;
        std::string next;
    } cases[] = {
        {"the next page once the timeout is posted", false, server.Url("/ok")},
        {"the next page at once", true, server.Url("/ok")},
        {"an untimed page at once", true, "file://" + file.string()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Page page;
        // The server serves all the cases, so this case's request is recognised by the count
        // rising above what earlier cases left.
        const std::size_t asked = server.RequestsFor("/silent").size();
        page.web->SetAttribute(L"url", S_CA2W(server.Url("/silent")), FALSE);
        ASSERT_TRUE(page.web->IsTimerActive());
        if (!c.atOnce)
            ASSERT_TRUE(Page::Wkes().WaitFor([&] { return server.RequestsFor("/silent").size() > asked; }));
        // Frames are fed by hand so the test need not wait in real time. The limit of 31 s is
        // reached at the 3100th frame, 10 ms each: 3099 calls reach 30.99 s and must leave the
        // load running, and the single call after them ends it.
        for (int i = 0; i < 3099; ++i)
            page.web->OnNextFrame();
        if (!c.atOnce)
        {
            page.Wkes().Kit().Pump();
            EXPECT_TRUE(page.host.StatesOf(page.web).empty()) << "still within 31 s";
        }
        page.web->OnNextFrame();
        // The code is logged within the OnNextFrame call, so it can be checked at once. The state
        // is posted and needs the message loop, which is why it is waited for below.
        EXPECT_EQ(page.log.Count(WKE_NOTIFY_TIMED_OUT), 1);
        EXPECT_FALSE(page.web->IsTimerActive());
        if (!c.atOnce)
        {
            ASSERT_TRUE(Page::Wkes().WaitFor([&] { return !page.host.StatesOf(page.web).empty(); }));
            EXPECT_EQ(page.host.StatesOf(page.web), std::vector<int>{SWkeWebkit::kTimedOut});
        }

        // Page::Load would not do here: in the at-once cases the timeout's state may still be
        // queued, and Load would return it as the new page's result. Waiting for two states in
        // total and comparing the whole list covers both orders.
        page.web->SetAttribute(L"url", S_CA2W(c.next), FALSE);
        ASSERT_TRUE(Page::Wkes().WaitFor([&] { return page.host.StatesOf(page.web).size() >= 2; }))
            << "the engine is free for the next page";
        EXPECT_EQ(page.host.StatesOf(page.web), (std::vector<int>{SWkeWebkit::kTimedOut, SWkeWebkit::kLoaded}));
        EXPECT_EQ(page.log.Count(WKE_NOTIFY_LOADED), 1);
        EXPECT_EQ(page.log.Count(WKE_NOTIFY_FAILED), 0);
    }
}

// The timer is read straight after the address is set, before any load can report its end. The
// timed row comes last because the rows share one view, so the untimed ones do not inherit a
// running timer.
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

TEST_F(SWkeWebkitGui, ANewWindowOfAWebAddressOpensInPlace)
{
    // Where a page lands reports itself through the view's function.
    const std::string landed = Html("<script>report(location.pathname);</script>");
    server.Serve("/target", landed, 200, "text/html");
    server.Serve("/after", landed, 200, "text/html");
    // Places one element in a 180 by 80 box. With columns at 0 and 200 and rows at 0, 100 and 200,
    // the boxes have their centres at x 90 or 290 and y 40, 140 or 240, the points clicked below.
    auto box = [](const std::string& element, int x, int y)
    {
        return "<div style=\"position:absolute;left:" + std::to_string(x) + "px;top:" + std::to_string(y) +
               "px;width:180px;height:80px\">" + element + "</div>";
    };
    const std::string fill = "style=\"display:block;width:100%;height:100%\"";
    server.Serve(
        "/links",
        Html(box("<a href=\"/target\" target=\"_blank\" " + fill + ">blank</a>", 0, 0) +
             box("<button onclick=\"window.open('/target')\" " + fill + ">open</button>", 200, 0) +
             box("<a href=\"file:///etc/hostname\" target=\"_blank\" " + fill + ">file blank</a>", 0, 100) +
             box("<button onclick=\"window.open('file:///etc/hostname')\" " + fill + ">open file</button>",
                 200, 100) +
             box("<a href=\"file:///etc/hostname\" " + fill + ">file</a>", 0, 200) +
             box("<a href=\"/after\" " + fill + ">after</a>", 200, 200)),
        200, "text/html");
    const struct
    {
        const char* what;
        int x, y;
        bool opens;
    } rows[] = {
        {"a link with target _blank", 90, 40, true},
        {"window.open", 290, 40, true},
        {"a file link with target _blank", 90, 140, false},
        {"window.open of a file", 290, 140, false},
        {"a file link", 90, 240, false},
    };
    Page page;
    CallLog log;
    page.web->BindFunction("report", Report, &log, 1);
    KitFixture& kit = Page::Wkes().Kit();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(page.Load(server.Url("/links")), SWkeWebkit::kLoaded);
        // Counted after the links page has loaded, since the logs run on through all rows and that
        // load has added a state of its own.
        const int newWindows = page.log.Count(WKE_NOTIFY_NEW_WINDOW);
        const size_t reports = log.reports.size(), states = page.host.StatesOf(page.web).size();
        kit.Click(&page.host, row.x, row.y);
        // A refused target leaves the page where it is: the link after it is followed instead.
        if (!row.opens)
            kit.Click(&page.host, 290, 240);
        // The landing page reports, and its load ends before the next row loads.
        ASSERT_TRUE(Page::Wkes().WaitFor(
            [&] { return log.reports.size() > reports && page.host.StatesOf(page.web).size() > states; }));
        EXPECT_EQ(log.reports.back(), row.opens ? L"/target" : L"/after");
        EXPECT_EQ(page.log.Count(WKE_NOTIFY_NEW_WINDOW), newWindows + (row.opens ? 1 : 0));
    }
}

TEST_F(SWkeWebkitGui, ACookieComesBackOnTheNextLoadAndAfterARestart)
{
    HttpTestServer::Answer set;
    set.body = Html("set");
    set.contentType = "text/html";
    // Max-Age makes this a persistent cookie. Without it or an expiry date it would be a session
    // cookie, which is not expected to outlive the engine.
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
    // The path comes with Windows separators, and stat needs forward slashes.
    std::string path = file;
    std::replace(path.begin(), path.end(), '\\', '/');
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store is the user's alone";
    // rfind with position 0 can match only at the start, so this checks that the path begins with
    // the home folder.
    EXPECT_EQ(path.rfind(Page::Wkes().Home().Root(), 0), 0u) << "kept in the user's folder";

    // The block above has ended by now, so its window and web view are gone before the engine
    // under them is restarted.
    Page::Wkes().Restart();
    ASSERT_NE(CWkeEngine::Start(), nullptr);
    {
        Page page;
        ASSERT_EQ(page.Load(server.Url("/check")), SWkeWebkit::kLoaded);
    }
    ASSERT_EQ(server.RequestsFor("/check").size(), 2u);
    // The /check page sets no cookie itself, so one sent with this second request must have been
    // read back from the store.
    EXPECT_NE(server.RequestsFor("/check")[1].Header("cookie").find("sid=abc123"), std::string::npos)
        << "the cookie survives the engine";
}
} // namespace
