// The application's loops, the tooltip hooks the host offers, and the host attributes it keeps.
#include "platform/soui/core/SApplication.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/sdl/SdlEventPump.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace SOUI;

// GetMsgLoop without an argument answers for the calling thread, and with an id it answers for
// that thread. The inner block makes the application's destructor run before the last check, which
// expects the singleton pointer to be null again.
TEST(SApplication, OneLoopPerThreadAndOneApplication)
{
    EXPECT_EQ(SApplication::getSingletonPtr(), nullptr);
    {
        SApplication app;
        EXPECT_EQ(SApplication::getSingletonPtr(), &app);
        SMessageLoop* mine = app.GetMsgLoop();
        EXPECT_EQ(app.GetMsgLoop(GetCurrentThreadId()), mine);
        SMessageLoop* theirs = nullptr;
        DWORD theirId = 0;
        // The thread is joined before its loop is compared, so both captured values are complete.
        // The lookup by theirId then happens after the thread has ended, so the application must
        // still hold that loop.
        std::thread([&] {
            theirs = app.GetMsgLoop();
            theirId = GetCurrentThreadId();
        }).join();
        EXPECT_NE(theirs, mine);
        EXPECT_EQ(app.GetMsgLoop(theirId), theirs);
    }
    EXPECT_EQ(SApplication::getSingletonPtr(), nullptr);
}

TEST(SApplication, RunEndsOnTheQuitCodeAndNeedsAMainWindow)
{
    SdlEventPump::ForThisThread();
    SApplication app;
    // No quit has been posted yet, so a Run that entered its loop here would have nothing to end
    // it. It must return -1 by itself.
    EXPECT_EQ(app.Run(nullptr), -1);
    SHostWnd host;
    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"20\" height=\"20\"><root/></SOUI>"));
    ASSERT_TRUE(host.InitFromXml(doc.Root()));
    ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
    // Posted before Run, so the quit is already waiting when the loop starts and its code 7
    // becomes the result.
    PostQuitMessage(7);
    EXPECT_EQ(app.Run(host.m_hWnd), 7);
    host.DestroyWindow();
    // The pump belongs to the thread and the loop-ended flag to no object here, so both outlast
    // this test. They are put back for the tests that run later on this thread.
    SdlEventPump::ForThisThread().SetEventHandler(nullptr);
    MessageCore::SetLoopEnded(false);
}

namespace
{
// One list shared by the factory and its tips, so the order of calls across different objects can
// be checked.
struct Log
{
    std::vector<std::string> calls;
};

class FakeTip : public IToolTip
{
public:
    explicit FakeTip(Log* log) : m_log(log) {}
    BOOL PreTranslateMessage(MSG* m) override
    {
        // One chosen message is recorded, which keeps unrelated traffic out of the log. FALSE
        // leaves the message unhandled, so the loop carries on with it.
        if (m->message == WM_USER + 5)
            m_log->calls.push_back("filter");
        return FALSE;
    }
    // Writes one line such as "update 12 10,20 close 100": id, left and top of the rectangle,
    // text, scale. The text is narrowed character by character, which suits the ASCII tips used
    // here.
    void UpdateTip(const TIPID& id, CRect rc, const SStringW& text, int scale) override
    {
        m_log->calls.push_back("update " + std::to_string(id.dwHi) + " " + std::to_string(rc.left) + "," +
                               std::to_string(rc.top) + " " + std::string(text.begin(), text.end()) + " " +
                               std::to_string(scale));
    }
    void ClearTip() override { m_log->calls.push_back("clear"); }
    void RelayEvent(const MSG*) override {}

private:
    Log* m_log;
};

// Makes tips with new and deletes them in DestroyToolTip, so each tip must come back here once and
// nobody else may delete it.
class FakeFactory : public TObjRefImpl<IToolTipFactory>
{
public:
    explicit FakeFactory(Log* log) : m_log(log) {}
    IToolTip* CreateToolTip(HWND) override
    {
        m_log->calls.push_back("create");
        return new FakeTip(m_log);
    }
    void DestroyToolTip(IToolTip* tip) override
    {
        m_log->calls.push_back("destroy");
        delete tip;
    }

private:
    Log* m_log;
};

class TipHooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SUiContext::Reset();
        CAutoRefPtr<FakeFactory> factory;
        // A new object starts with one reference, and Attach takes that one over instead of adding
        // a second.
        factory.Attach(new FakeFactory(&log));
        // The factory must be in place before the host's window is created, because that is when
        // the host asks for its tip.
        app.SetToolTipFactory(factory);
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"200\" height=\"100\"><root>"
                                   L"<window name=\"tipped\" pos=\"10,20\" size=\"30,30\" tip=\"close\"/>"
                                   L"<window name=\"plain\" pos=\"100,20\" size=\"30,30\"/>"
                                   L"</root></SOUI>"));
        ASSERT_TRUE(host.InitFromXml(doc.Root()));
        ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
        ShowWindow(host.m_hWnd, SW_SHOWNOACTIVATE); // lays the tree out
    }
    void TearDown() override
    {
        host.DestroyWindow();
        SUiContext::Reset();
    }
    // Packs y into the high word and x into the low word: (15, 25) becomes 25 * 65536 + 15 =
    // 1638415. The message is sent, not posted, so its effects are in the log on return.
    void MoveTo(int x, int y) { SendMessageW(host.m_hWnd, WM_MOUSEMOVE, 0, (y << 16) | x); }
    // Members are destroyed in reverse order: host, app, log. The log must stay first, since the
    // factory and tips keep plain pointers to it.
    Log log;
    SApplication app;
    SHostWnd host;
};
} // namespace

TEST_F(TipHooks, TheFactorysTipFiltersTheLoopAndHearsTheControlUnderTheMouse)
{
    ASSERT_NE(host.GetToolTip(), nullptr);
    MSG msg{};
    msg.message = WM_USER + 5;
    app.GetMsgLoop()->PreTranslateMessage(&msg);
    const DWORD swnd = host.FindChildByName(L"tipped")->GetSwnd();
    // (15, 25) lies in "tipped", which covers 10..40 by 20..50. (105, 25) lies in "plain", which
    // has no tip text, so that move gives "clear".
    MoveTo(15, 25);
    MoveTo(16, 26); // the same control: nothing new
    MoveTo(105, 25);
    host.DestroyWindow();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"create", "filter", "update " + std::to_string(swnd) +
                                                                           " 10,20 close 100",
                                                   "clear", "destroy"}));
    EXPECT_EQ(host.GetToolTip(), nullptr);
    log.calls.clear();
    app.GetMsgLoop()->PreTranslateMessage(&msg);
    EXPECT_TRUE(log.calls.empty()); // no longer a filter
}

TEST_F(TipHooks, ATipTheProgramTookAwayIsNotDestroyedByTheHost)
{
    IToolTip* tip = host.GetToolTip();
    // The order matters: the tip leaves the loop's filters before it is deleted, and the host
    // forgets it before its window goes. Otherwise the loop or the host would keep a pointer to a
    // deleted tip.
    app.GetMsgLoop()->RemoveMessageFilter(tip);
    app.GetToolTipFactory()->DestroyToolTip(tip);
    host.SetToolTip(nullptr);
    host.DestroyWindow();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"create", "destroy"}));
}

TEST_F(TipHooks, AHostDeletedWithItsWindowStillOpenDestroysItsTip)
{
    // Drops the "create" logged for the fixture's own host, so the list below belongs to the
    // second host alone.
    log.calls.clear();
    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"100\" height=\"50\"><root/></SOUI>"));
    auto other = std::make_unique<SHostWnd>();
    ASSERT_TRUE(other->InitFromXml(doc.Root()));
    ASSERT_TRUE(other->CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
    // DestroyWindow is not called first, so the host's destructor has to give the tip back to the
    // factory.
    other.reset();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"create", "destroy"}));
    MSG msg{};
    msg.message = WM_USER + 5;
    log.calls.clear();
    app.GetMsgLoop()->PreTranslateMessage(&msg);
    EXPECT_EQ(log.calls, std::vector<std::string>{"filter"}) << "only the fixture's tip still filters";
}

TEST(HostAttributes, TranslucentToolWindowAlphaAndAppWndAreKept)
{
    // Attribute names match in any letter case, and alpha is held to 0..255: 300 becomes 255 and
    // -4 becomes 0. The empty row fixes the defaults: opaque, not a tool window, and an
    // application window.
    const struct
    {
        const wchar_t* attrs;
        bool translucent, toolWindow;
        int alpha;
        bool appWnd;
    } cases[] = {
        {L"", false, false, 255, true},
        {L"translucent=\"1\" toolwindow=\"1\" appWnd=\"0\"", true, true, 255, false},
        {L"TRANSLUCENT=\"1\" alpha=\"128\"", true, false, 128, true},
        {L"alpha=\"300\"", false, false, 255, true},
        {L"alpha=\"-4\" appwnd=\"1\"", false, false, 0, true},
    };
    for (const auto& c : cases)
    {
        // A fresh host for each row, so that no attribute carries over from the row before.
        SHostWnd host;
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(L"<SOUI " + SStringW(c.attrs) + L"><root/></SOUI>"));
        ASSERT_TRUE(host.InitFromXml(doc.Root()));
        EXPECT_EQ(host.IsTranslucent(), c.translucent) << c.attrs;
        EXPECT_EQ(host.IsToolWindow(), c.toolWindow) << c.attrs;
        EXPECT_EQ(host.GetAlpha(), c.alpha) << c.attrs;
        EXPECT_EQ(host.IsAppWnd(), c.appWnd) << c.attrs;
    }
}
