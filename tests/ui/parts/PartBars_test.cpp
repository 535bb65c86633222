// The caption and bottom bars over the program's own layouts: the start-up order and the wait
// for the configuration, the commands, the close question, and the bottom bar's buttons.
#include "ui/parts/SPartBottom.h"
#include "ui/parts/SPartCaption.h"

#include "platform/win/ShellExecute.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "tests/ui/online/FakeProductService.h"
#include "ui/startup/UiTheme.h"
#include "utility/CopyDataPacket.h"

using namespace SOUI;

namespace
{
// The skin a control draws with (a protected read of the kit's window).
struct SkinPeek : SWindow
{
    // C++ allows a protected member to be named through the derived class. The resulting pointer
    // still has the type of a member of SWindow, so it can be applied to a plain control without
    // casting it to SkinPeek.
    static ISkinObj* Of(const SWindow* w) { return (w->*(&SkinPeek::GetBkgndSkin))(); }
};
ISkinObj* SkinOf(const SWindow* w)
{
    return SkinPeek::Of(w);
}

// A service whose configuration arrives when the test says so.
class LateService : public FakeProductService
{
public:
    // True by default, so a waiting caller is answered at once unless the test clears it before
    // the caption starts.
    bool settled = true;
    // Holds one callback; a later wait would replace it. It is empty until something waits while
    // settled is false.
    std::function<void()> waiter;
    bool IsRemoteConfigSettled() const override { return settled; }
    // With settled true the callback runs inside this call, before it returns. Otherwise it is
    // stored, and the test decides when to run it.
    void WhenRemoteConfigSettled(std::function<void()> done) override
    {
        if (settled)
            done();
        else
            waiter = std::move(done);
    }
};

class Bars : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // SetHandler returns the handler it replaces, which TearDown puts back. The lambda
        // captures this fixture, so it must not stay installed after the fixture is gone.
        oldShell = ShellExecuteService::SetHandler(
            [this](const ShellExecuteService::Call& c, const std::vector<std::string>&)
            {
                // Records the target in place of opening a browser, and returns true to report the
                // call as handled.
                opened.push_back(c.file);
                return true;
            });
    }
    void TearDown() override
    {
        ShellExecuteService::SetHandler(oldShell);
        // The theme is shared by the whole process, and the skins test ends its loop on "panda".
        // Without this line later tests would start with that theme.
        SetUiTheme(L"default");
        DialogKitTest::TearDown();
    }
    // Builds one window with both bars from the program's own layout resources, so the control
    // names the tests look up are the real ones. The caller owns the window, and the part pointers
    // found in it are valid only while it lives.
    std::unique_ptr<XmlWnd> Host()
    {
        auto wnd = std::make_unique<XmlWnd>(LR"(<SOUI title="h" width="800" height="120"><root layout="vbox">
            <part name="part_caption" size="-2,40" src="LAYOUTGLOBAL:part_main_caption_ovs"/>
            <part name="part_bottom" size="-2,40" src="LAYOUTGLOBAL:part_main_bottom_ovs"/></root></SOUI>)");
        // Not an ASSERT, because that macro returns without a value and cannot be used in a
        // function that returns the window.
        EXPECT_TRUE(wnd->Create());
        return wnd;
    }
    ShellExecuteService::Handler oldShell;
    std::vector<std::wstring> opened;
};
} // namespace

TEST_F(Bars, BottomBarUpdateButtonVersionAndSkins)
{
    struct Row
    {
        const wchar_t* remote;
        bool allowed;
        bool shown;
    };
    // The button shows for a remote version above 2.4.2, if it is allowed. "2.4.10" wins because
    // 10 is above 2, and "250" wins on its first part, 250 against 2. An equal, older or empty
    // version hides it.
    const Row rows[] = {{L"2.5.0", true, true},  {L"2.4.10", true, true}, {L"250", true, true},
                        {L"2.4.2", true, false}, {L"2.4.1", true, false}, {L"", true, false},
                        {L"2.5.0", false, false}};
    for (const Row& r : rows)
    {
        FakeProductService service;
        service.remoteVersion = r.remote;
        ServiceScope scope(&service);
        auto wnd = Host();
        auto* part = wnd->FindChildByName<SCtrlPart>(L"part_bottom");
        ASSERT_NE(part, nullptr);
        SPartBottomOvs bottom(wnd.get(), part);
        // Must come before SetPartHandler, which settles the button's visibility. The opposite
        // value given further down, once the handler is set, changes nothing.
        bottom.SetBtnUpdateAllowed(r.allowed);
        part->SetPartHandler(&bottom);
        // The double negation turns a BOOL, where a nonzero value means true, into a bool that can
        // be compared with the row.
        EXPECT_EQ(!!wnd->FindChildByName(L"btn_update")->IsVisible(), r.shown)
            << r.remote << " " << r.allowed;
        // The label gives the running version, 2.4.2, whatever the remote version is.
        EXPECT_EQ(wnd->FindChildByName(L"version")->GetWindowText(), L"Version: v2.4.2");
        bottom.SetBtnUpdateAllowed(!r.allowed); // after the start: no effect
        EXPECT_EQ(!!wnd->FindChildByName(L"btn_update")->IsVisible(), r.shown);
    }
}

TEST_F(Bars, BottomBarThemeSkinsAndCustomerPage)
{
    for (const wchar_t* theme : {L"default", L"dark", L"panda"})
    {
        SetUiTheme(theme);
        FakeProductService service;
        ServiceScope scope(&service);
        auto wnd = Host();
        auto* part = wnd->FindChildByName<SCtrlPart>(L"part_bottom");
        SPartBottomOvs bottom(wnd.get(), part);
        part->SetPartHandler(&bottom);
        // "dark" and "panda" share the black button skins; only "default" uses the plain names.
        const bool black = std::wstring(theme) != L"default";
        SWindow* web = wnd->FindChildByName(L"btn_web");
        ASSERT_NE(SkinOf(web), nullptr);
        EXPECT_EQ(SkinOf(web)->GetName(), black ? L"gs_os_btn_web_black" : L"gs_os_btn_web") << theme;
        // Empty names leave the theme's skins in place, so the same skin is expected after the
        // call as before it.
        bottom.SetBtnSkins(L"", L"", L"");
        ASSERT_NE(SkinOf(web), nullptr);
        EXPECT_EQ(SkinOf(web)->GetName(), black ? L"gs_os_btn_web_black" : L"gs_os_btn_web");
    }
    FakeProductService service;
    ServiceScope scope(&service);
    auto wnd = Host();
    auto* part = wnd->FindChildByName<SCtrlPart>(L"part_bottom");
    SPartBottomOvs bottom(wnd.get(), part);
    part->SetPartHandler(&bottom);
    EXPECT_TRUE(bottom.OnBtnCustomer(nullptr));
    // Set after the handler was installed and after a first click, which shows that the address is
    // read at the moment of the click. Without "kfurl" the click falls back on kContactPage.
    service.config[L"kfurl"] = L"https://kf.example/";
    EXPECT_TRUE(bottom.OnBtnCustomer(nullptr));
    EXPECT_EQ(opened, (std::vector<std::wstring>{SPartBottom::kContactPage, L"https://kf.example/"}));
}

TEST_F(Bars, CaptionStartsUpShowsTheWindowBeforeTheCheckAndWaitsBoundedForTheConfiguration)
{
    // The wait for the configuration can end in two ways: the service reports that it has settled,
    // or the timer runs out. Both must lead to the same single check.
    for (const bool timerEnds : {false, true})
    {
        LateService service;
        service.settled = false;
        ServiceScope scope(&service);
        auto wnd = Host();
        auto* part = wnd->FindChildByName<SCtrlPart>(L"part_caption");
        wnd->AddPartWnd(part);
        SPartCaptionOvs caption(wnd.get(), part);
        // Gets one entry for each check, holding the window's visibility at that moment, so
        // comparing it with {true} tests both the number of checks and their order after showing.
        std::vector<bool> visibleAtCheck;
        caption.SetUpdateCheck(
            [&](HWND, const std::wstring&, bool manual)
            {
                EXPECT_FALSE(manual);
                visibleAtCheck.push_back(IsWindowVisible(wnd->m_hWnd));
                // Reports that no updater was started, so the caption carries on with its normal
                // start-up.
                return false;
            });
        // Hides the window first, so that finding it visible later proves the start-up step showed
        // it.
        ShowWindow(wnd->m_hWnd, SW_HIDE);
        // The title is set within this call, but showing the window is left to the message queue.
        // That is why the window is still hidden here and visible after Pump.
        part->SetPartHandler(&caption);
        EXPECT_EQ(wnd->FindChildByName(L"text_title")->GetWindowText(), L"Selvarinth Screen Mirroring");
        EXPECT_FALSE(IsWindowVisible(wnd->m_hWnd)) << "hidden until the start-up step";
        kit->Pump();
        EXPECT_TRUE(IsWindowVisible(wnd->m_hWnd));
        EXPECT_TRUE(visibleAtCheck.empty()) << "the check waits for the configuration";
        // Stays false while the start-up check is outstanding and turns true once the check has
        // run, by either way.
        EXPECT_FALSE(caption.CheckPendingPopups());
        if (timerEnds)
            kit->Advance(SPartCaption::kConfigWaitMs);
        else
        {
            // Calling an empty std::function would throw, so the test stops here if the caption
            // did not register its wait.
            ASSERT_TRUE(service.waiter);
            service.waiter();
            kit->Pump();
        }
        EXPECT_EQ(visibleAtCheck, std::vector<bool>{true}) << "run once, with the window shown";
        EXPECT_TRUE(caption.CheckPendingPopups());
        if (!timerEnds)
        {
            // Lets the full waiting time pass after the service has already answered. A timer
            // still running would cause a second check.
            kit->Advance(SPartCaption::kConfigWaitMs);
            EXPECT_EQ(visibleAtCheck.size(), 1u) << "the timer was stopped";
        }
    }
}

TEST_F(Bars, CaptionCommandsAndClose)
{
    FakeProductService service;
    ServiceScope scope(&service);
    auto wnd = Host();
    auto* part = wnd->FindChildByName<SCtrlPart>(L"part_caption");
    SPartCaptionOvs caption(wnd.get(), part);
    int checks = 0;
    bool updaterStarts = false;
    caption.SetUpdateCheck(
        [&](HWND, const std::wstring&, bool manual)
        {
            // Counts manual checks only, so an automatic one made at start-up does not disturb the
            // numbers in the rows.
            checks += manual ? 1 : 0;
            return updaterStarts;
        });
    part->SetPartHandler(&caption);

    struct Row
    {
        UINT code;
        int id;
        std::vector<std::wstring> opened;
        int checks;
    };
    // An id acts only together with code 0, the value WM_COMMAND carries for a menu choice: {0, 1}
    // opens the help page, while {1, 1} opens nothing. Id 4 asks for a manual check and opens no
    // page.
    const Row rows[] = {
        {1, 1, {}, 0},
        {0, 1, {SPartCaption::kHelpPage}, 0},
        {0, 3, {SPartCaption::kCommunityPage}, 0},
        {0, 4, {}, 1},
        {0x300, 4, {}, 0},
        {0, 888, {}, 0},
    };
    for (const Row& r : rows)
    {
        opened.clear();
        checks = 0;
        caption.OnCommand(r.code, r.id, nullptr);
        EXPECT_EQ(opened, r.opened) << r.code << "/" << r.id;
        EXPECT_EQ(checks, r.checks) << r.code << "/" << r.id;
    }
    opened.clear();
    // "jcurl" replaces the built-in help page for id 1. It takes effect on the next command,
    // without setting up the caption again.
    service.config[L"jcurl"] = L"https://guide.example/";
    caption.OnCommand(0, 1, nullptr);
    EXPECT_EQ(opened, std::vector<std::wstring>{L"https://guide.example/"});

    // Script packets: only 528-byte CD_WEB_SCRIPT, and only to a held web dialog.
    CopyDataPacket packet;
    packet.command = CD_WEB_SCRIPT;
    packet.text = L"run()";
    // The first field stays 0 because the command travels inside the packet, not in the block's
    // own number.
    COPYDATASTRUCT block{0, sizeof packet, &packet};
    EXPECT_EQ(caption.OnCopyData(0, reinterpret_cast<LPARAM>(&block)), 0);
    std::vector<std::wstring> scripts;
    caption.SetWebScriptTarget([&](const std::wstring& s) { scripts.push_back(s); });
    // One byte short of the packet's 528. This block is refused on its size, so the single "run()"
    // expected below comes from the full block sent after it.
    COPYDATASTRUCT shorter{0, sizeof packet - 1, &packet};
    caption.OnCopyData(0, reinterpret_cast<LPARAM>(&shorter));
    caption.OnCopyData(0, reinterpret_cast<LPARAM>(&block));
    EXPECT_EQ(scripts, std::vector<std::wstring>{L"run()"});

    EXPECT_EQ(caption.ConfirmClose(false), 1);
    EXPECT_FALSE(caption.IsClosingForUpdate());
    // The check captured this flag by reference, so the next command 4 reports a started updater
    // and the caption marks itself as closing for the update. The earlier command 4 reported false
    // and left the mark clear.
    updaterStarts = true;
    caption.OnCommand(0, 4, nullptr);
    EXPECT_TRUE(caption.IsClosingForUpdate());
    EXPECT_EQ(caption.ConfirmClose(true), 1) << "closing for the update asks nothing";
}
