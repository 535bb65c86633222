// The "realwnd" control headless: its native window is made on the first visible show (or at
// once with "init"), kept at the host's origin plus the control's rectangle on relayout and on
// host moves, shown and hidden with the control, told of exposes and size changes through its
// own mailbox, and handed back to the handler when the control or its host goes.
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/RealWndFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace SOUI;

namespace
{
// The fixture supplies the kit and a handler that logs its calls as strings. These helpers read
// that log, the native rectangle and the mailbox, so a test can compare them with plain values.
class RealWndTest : public RealWndFixture
{
protected:
    // Counts whole-string matches over the log since it was last cleared, so a number checked late
    // in a test is a running total, not the calls of the last step.
    int Count(const std::string& call) const
    {
        return static_cast<int>(std::count(handler->calls.begin(), handler->calls.end(), call));
    }
    // The result is in screen coordinates, which is why expected values add the host's origin to
    // the control's position.
    static RECT RectOf(HWND h)
    {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    // The events waiting in the window's mailbox, oldest first.
    static std::vector<SDL_WindowEvent> Mailbox(HWND real)
    {
        // Reading takes the events out: a second call returns only what arrived in between, and
        // the tests use that to separate one step's events from the next.
        std::vector<SDL_WindowEvent> out;
        SDL_WindowEvent e;
        while (SdlVideoSlot::PollEvent(real, e))
            out.push_back(e);
        return out;
    }
};

// RECT has no operator== of its own, so the four edges are compared one by one.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

TEST_F(RealWndTest, TheWindowIsMadeOnTheFirstVisibleShowAndFollowsTheControlsVisibility)
{
    // Two ways of being hidden: "inner" only through its parent "box", "late" through its own
    // flag. Neither may ask the handler for a window while the host is built.
    SHostWnd* host = kit.Build(L"<SOUI width=\"300\" height=\"200\"><root>"
                               L"<window name=\"box\" pos=\"0,0\" size=\"150,100\" show=\"0\">"
                               L"<realwnd name=\"inner\" pos=\"10,10\" size=\"50,50\"/></window>"
                               L"<realwnd name=\"late\" pos=\"160,10\" size=\"60,40\" show=\"0\" wndclass=\"playdlg\"/>"
                               L"</root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* inner = host->FindChildByName<SRealWnd>(L"inner");
    auto* late = host->FindChildByName<SRealWnd>(L"late");
    EXPECT_EQ(Count("create"), 0) << "hidden, or under a hidden parent";
    EXPECT_EQ(late->GetRealWndParam().m_strClassName, L"playdlg");

    inner->SetVisible(TRUE);
    EXPECT_EQ(Count("create"), 0) << "its parent is still hidden";
    late->SetVisible(TRUE);
    // The whole log is compared, not counts, because the order matters: the window exists before
    // it is sized, and "init" comes last.
    ASSERT_EQ(handler->calls, (std::vector<std::string>{"create", "size", "init"}));
    HWND real = late->GetRealHwnd(FALSE);
    ASSERT_TRUE(IsWindow(real));
    EXPECT_TRUE(IsWindowVisible(real));
    kit.Pump();
    EXPECT_EQ(SdlWindowSystem::Instance().SdlWindowOf(real), nullptr) << "shown inside its host, not on its own";
    EXPECT_EQ(SdlVideoSlot::HostOf(real), host->m_hWnd);

    host->FindChildByName(L"box")->SetVisible(TRUE);
    EXPECT_EQ(Count("create"), 2) << "shown with its parent";
    // From here the same handle is hidden and shown again. The total of 2 stands for one window
    // each for "late" and "inner".
    late->SetVisible(FALSE);
    EXPECT_FALSE(IsWindowVisible(real));
    late->SetVisible(TRUE);
    EXPECT_TRUE(IsWindowVisible(real));
    EXPECT_EQ(Count("create"), 2) << "made once";
}

TEST_F(RealWndTest, AWindowRefusedByTheHandlerIsAskedForAgainOnTheNextShow)
{
    // Set before the build, because a visible control asks for its window while the host is being
    // built.
    handler->refuse = true;
    SHostWnd* host = kit.Build(L"<SOUI width=\"200\" height=\"100\"><root>"
                               L"<realwnd name=\"real\" pos=\"0,0\" size=\"50,50\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* w = host->FindChildByName<SRealWnd>(L"real");
    EXPECT_EQ(Count("create"), 1);
    EXPECT_EQ(w->GetRealHwnd(FALSE), nullptr);
    EXPECT_EQ(Count("init"), 0) << "nothing more without a window";
    handler->refuse = false;
    // Hiding first makes the next call a real change from hidden to shown, which is what repeats
    // the request. The total of 2 also shows that GetRealHwnd(FALSE) above did not ask the handler
    // again.
    w->SetVisible(FALSE);
    w->SetVisible(TRUE);
    EXPECT_EQ(Count("create"), 2);
    EXPECT_TRUE(IsWindow(w->GetRealHwnd(FALSE)));
}

TEST_F(RealWndTest, ThePlaceIsTheHostOriginPlusTheRectangleOnRelayoutAndOnHostMoves)
{
    for (const bool placeItself : {false, true})
    {
        SCOPED_TRACE(placeItself ? "the handler places it on relayout" : "the kit places it");
        // Chosen before the build so that the first placement already runs in this mode.
        handler->placeItself = placeItself;
        SHostWnd* host = kit.Build(L"<SOUI width=\"300\" height=\"200\"><root>"
                                   L"<realwnd name=\"real\" pos=\"20,30\" size=\"100,80\"/></root></SOUI>",
                                   50, 60);
        ASSERT_NE(host, nullptr);
        auto* w = kit.Find(L"real");
        HWND real = static_cast<SRealWnd*>(w)->GetRealHwnd(FALSE);
        ASSERT_TRUE(real);
        // Host origin 50,60 plus position 20,30 gives 70,90; adding the size 100x80 gives the
        // right and bottom edges 170,170.
        EXPECT_TRUE(Same(RectOf(real), RECT{70, 90, 170, 170})) << "placed when made";

        // SWP_NOSIZE makes the two zero sizes ignored, so only the origin changes: 250+20 and
        // 160+30 give 270,190. No relayout is asked for here.
        SetWindowPos(host->m_hWnd, nullptr, 250, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_TRUE(Same(RectOf(real), RECT{270, 190, 370, 270})) << "a host move is always followed";

        w->SetAttribute(L"pos", L"40,30");
        w->SetAttribute(L"size", L"120,90");
        host->GetRoot()->UpdateLayout();
        // The notice comes in both modes. Only a lower bound is checked, as the number of
        // relayouts is not part of the rule.
        EXPECT_GE(Count("position"), 1);
        // Host origin 250,160 plus the new position 40,30, then plus the new size 120x90.
        const RECT moved{290, 190, 410, 280};
        // One comparison covers both modes: the kit moves the window to the new rectangle, or,
        // with a handler that places it itself, leaves that to the handler and the window is not
        // there.
        EXPECT_EQ(Same(RectOf(real), moved), !placeItself);
        host->DestroyWindow();
        // Cleared after the host is destroyed, since that logs calls too; the second pass then has
        // to earn its own "position" entry.
        handler->calls.clear();
    }
}

TEST_F(RealWndTest, ExposesAndSizeChangesGoToTheWindowsOwnMailbox)
{
    SHostWnd* host = kit.Build(L"<SOUI width=\"300\" height=\"200\"><root>"
                               L"<realwnd name=\"real\" pos=\"0,0\" size=\"100,80\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* w = host->FindChildByName<SRealWnd>(L"real");
    HWND real = w->GetRealHwnd(FALSE);
    kit.Pump();
    // Placed (its handler made it at another size), then shown.
    std::vector<SDL_WindowEvent> got = Mailbox(real);
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, SDL_WINDOWEVENT);
    EXPECT_EQ(got[0].event, SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_EQ(got[0].data1, 100);
    EXPECT_EQ(got[0].data2, 80);
    EXPECT_EQ(got[1].event, SDL_WINDOWEVENT_EXPOSED);

    // Two resizes before the reader looks: one notice with the last size.
    w->SetAttribute(L"size", L"120,90");
    host->GetRoot()->UpdateLayout();
    w->SetAttribute(L"size", L"140,100");
    host->GetRoot()->UpdateLayout();
    got = Mailbox(real);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_EQ(got[0].data1, 140);
    EXPECT_EQ(got[0].data2, 100);

    // Exposed with its host; hidden and shown again, exposed again.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    // The event must carry the host's SDL window ID: the real window has no SDL window of its own,
    // so its expose can only come by way of the host.
    e.window.windowID = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(host->m_hWnd));
    SdlWindowSystem::Instance().HandleEvent(e);
    got = Mailbox(real);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, SDL_WINDOWEVENT_EXPOSED);
    // The mailbox was emptied just above, so an empty one here means that hiding posts nothing.
    // Showing again posts an expose but no size notice, as the size has not changed.
    w->SetVisible(FALSE);
    EXPECT_TRUE(Mailbox(real).empty());
    w->SetVisible(TRUE);
    got = Mailbox(real);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, SDL_WINDOWEVENT_EXPOSED);

    SDL_WindowEvent none;
    EXPECT_FALSE(SdlVideoSlot::WaitEvent(real, none, 1)) << "nothing more";
    // The native window is destroyed directly while its control still exists; asking for the dead
    // handle's events must then simply find none.
    DestroyWindow(real);
    EXPECT_FALSE(SdlVideoSlot::PeekEvent(real)) << "the mailbox went with the window";
}

TEST_F(RealWndTest, TheWindowIsHandedBackWhenTheControlOrItsHostGoes)
{
    SHostWnd* host = kit.Build(L"<SOUI width=\"300\" height=\"200\"><root>"
                               L"<realwnd name=\"a\" pos=\"0,0\" size=\"50,50\"/>"
                               L"<realwnd name=\"b\" pos=\"60,0\" size=\"50,50\"/></root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* a = host->FindChildByName<SRealWnd>(L"a");
    // The handles are copied out first, because the control pointers cannot be used once their
    // controls are destroyed.
    HWND ra = a->GetRealHwnd(FALSE), rb = host->FindChildByName<SRealWnd>(L"b")->GetRealHwnd(FALSE);
    ASSERT_TRUE(ra && rb);
    host->GetRoot()->DestroyChild(a);
    EXPECT_EQ(Count("destroy"), 1);
    EXPECT_FALSE(IsWindow(ra));
    // Only "b" is left to hand back, so the total rises from 1 to 2; "a" must not be reported a
    // second time.
    host->DestroyWindow();
    EXPECT_EQ(Count("destroy"), 2);
    EXPECT_FALSE(IsWindow(rb));
    EXPECT_EQ(SdlVideoSlot::HostOf(rb), nullptr);
}

TEST_F(RealWndTest, AHostDeletedWithItsWindowStillOpenHandsTheWindowBackOnceBeforeTheHostWindowGoes)
{
    // Notes whether the host's window still exists when the real window is handed back.
    struct Watcher : FakeRealWndHandler
    {
        HWND host = nullptr;
        // One entry per hand-back, so comparing the whole vector checks the number of calls as
        // well as the order of destruction.
        std::vector<bool> hostAlive;
        void OnRealWndDestroy(SRealWnd* w) override
        {
            // Sampled before the base handler runs, so the note describes the moment of the call.
            hostAlive.push_back(IsWindow(host) != FALSE);
            FakeRealWndHandler::OnRealWndDestroy(w);
        }
    };
    CAutoRefPtr<Watcher> watcher;
    // Attach takes over the reference the new object starts with instead of adding one.
    watcher.Attach(new Watcher);
    app.SetRealWndHandler(watcher);
    SXmlDoc doc;
    ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"300\" height=\"200\"><root>"
                               L"<realwnd name=\"a\" pos=\"0,0\" size=\"50,50\"/></root></SOUI>"));
    // Owned by the test rather than the kit, so that reset() below can delete the object while its
    // window is still open.
    auto host = std::make_unique<SHostWnd>();
    ASSERT_TRUE(host->InitFromXml(doc.Root()));
    ASSERT_NE(host->CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    ShowWindow(host->m_hWnd, SW_SHOWNORMAL);
    kit.Pump();
    // The handle exists only after CreateEx, and it must be noted before the host object goes, as
    // it cannot be read from there afterwards.
    watcher->host = host->m_hWnd;
    const HWND real = host->FindChildByName<SRealWnd>(L"a")->GetRealHwnd(FALSE);
    ASSERT_NE(real, nullptr);
    host.reset();
    EXPECT_EQ(watcher->hostAlive, std::vector<bool>{true}) << "handed back once, on the host window's WM_DESTROY";
    EXPECT_FALSE(IsWindow(real));
    EXPECT_FALSE(IsWindow(watcher->host));
    EXPECT_EQ(SdlVideoSlot::HostOf(real), nullptr);
    // Messages still queued are dispatched with the host object already deleted.
    kit.Pump();
}

TEST_F(RealWndTest, InitMakesTheWindowWithTheXmlAndTheParametersOutliveTheLayout)
{
    SHostWnd* host = kit.Build(L"<SOUI width=\"300\" height=\"200\"><root>"
                               L"<realwnd name=\"real\" pos=\"0,0\" size=\"50,50\" show=\"0\" init=\"1\" "
                               L"wndclass=\"playdlg\" wndname=\"p\" style=\"0x40000000\" exstyle=\"8\">"
                               L"<params speed=\"2\"/></realwnd></root></SOUI>");
    ASSERT_NE(host, nullptr);
    auto* w = host->FindChildByName<SRealWnd>(L"real");
    EXPECT_EQ(Count("create"), 1) << "made right after the XML, hidden or not";
    EXPECT_EQ(Count("size"), 0) << "not placed by the kit at creation with init";
    ASSERT_TRUE(w->GetRealHwnd(FALSE));
    EXPECT_TRUE(w->GetInitFlag());
    const SRealWndParam& p = w->GetRealWndParam();
    EXPECT_EQ(p.m_strWindowName, L"p");
    // Both notations are accepted: the style is given in hexadecimal and the extended style in
    // decimal. Text that is no number is refused further down with E_FAIL.
    EXPECT_EQ(p.m_dwStyle, 0x40000000u);
    EXPECT_EQ(p.m_dwExStyle, 8u);
    ASSERT_TRUE(p.m_xmlParams.Root());
    EXPECT_EQ(p.m_xmlParams.Root().Attribute(L"speed"), L"2");
    EXPECT_EQ(w->SetAttribute(L"style", L"wide"), E_FAIL);
    // The window made with the XML joins the host once the host has a native window.
    kit.Pump();
    EXPECT_EQ(SdlVideoSlot::HostOf(w->GetRealHwnd(FALSE)), host->m_hWnd);
}
