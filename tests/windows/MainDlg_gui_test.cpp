// The real main window under X in this process: mirror window pairs asked for from a worker up
// to the limit, and closing while one is open, read and answered through the automation socket.
#include "windows/main/MainDlg.h"

#include "platform/soui/core/SAutomation.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/BonjourService.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XvfbServer.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/TextConv.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace SOUI;

namespace
{
class MainDlgGui : public DialogKitTest
{
protected:
    void BeforeKit() override
    {
        manualClock = false;
        xvfb = std::make_unique<XvfbServer>(1920, 1080);
        ASSERT_TRUE(xvfb->Ok()) << "Xvfb did not start";
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_SIM_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_ADB", (std::string(VNSM_BIN_DIR) + "/fake-adb").c_str(), 1);
        // The iPhone page starts its receiver at once when Bonjour runs.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "platform").c_str(), 1);
        vnsm_test::PutBonjourService(SERVICE_RUNNING);
        // The program's firewall rules are in place: the start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
    }
    void TearDown() override
    {
        SAutomation::Stop();
        CMainDlg::ReleaseInstance();
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        ::unsetenv("VNSM_PLATFORM_ROOT");
        DialogKitTest::TearDown();
        xvfb.reset();
    }
    CMainDlg* Shown()
    {
        CMainDlg* dlg = CMainDlg::GetInstance();
        SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
        ShowWindow(dlg->m_hWnd, SW_SHOWNORMAL);
        kit->Pump();
        return dlg;
    }

    struct Pair
    {
        LRESULT result = -1;
        SDlgPlayWnd* play = reinterpret_cast<SDlgPlayWnd*>(1);
        SDlgFrame* frame = reinterpret_cast<SDlgFrame*>(1);
    };
    // UM_NEW_DEVICE sent from a worker thread, as the pages' library threads send it.
    Pair AskFromWorker(HWND main)
    {
        Pair p;
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                p.result = SendMessageW(main, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&p.play),
                                        reinterpret_cast<LPARAM>(&p.frame));
                done = true;
            });
        EXPECT_TRUE(kit->Pump([&] { return done.load(); }, 100000));
        worker.join();
        return p;
    }

    ScratchDir dir;
    std::unique_ptr<XvfbServer> xvfb;
};
} // namespace

TEST_F(MainDlgGui, FivePairsOpenTheSixthIsRefusedUntilOneStops)
{
    CMainDlg* dlg = Shown();
    std::vector<Pair> pairs;
    for (int i = 0; i < CMainDlg::kMaxDevices; ++i)
    {
        pairs.push_back(AskFromWorker(dlg->m_hWnd));
        const Pair& p = pairs.back();
        ASSERT_EQ(p.result, 0) << i;
        ASSERT_TRUE(p.play && p.frame) << i;
        EXPECT_TRUE(IsWindow(p.play->m_hWnd));
        EXPECT_EQ(GetParent(p.frame->m_hWnd), p.play->m_hWnd) << "the frame belongs to its play window";
    }
    EXPECT_TRUE(dlg->IsDeviceLimitReached());
    EXPECT_EQ(SendMessageW(dlg->m_hWnd, UM_HAS_FRAMES, 0, 0), 0);

    const Pair refused = AskFromWorker(dlg->m_hWnd);
    EXPECT_EQ(refused.result, 1);
    EXPECT_EQ(refused.play, nullptr);
    EXPECT_EQ(refused.frame, nullptr);
    // The notice's toast goes after three seconds of the real clock; its text stays.
    SWindow* notice = dlg->FindChildByName(L"text_result");
    ASSERT_TRUE(kit->Pump([&] { return notice->GetWindowText() == L"The maximum number of devices has been reached"; },
                          100000))
        << WideToUtf8(notice->GetWindowText());

    // One mirror window stops; its page destroys the pair. The next request succeeds.
    PostMessageW(dlg->m_hWnd, UM_FRAME_STOPPED, reinterpret_cast<WPARAM>(pairs[0].frame), 0);
    ASSERT_TRUE(kit->Pump([&] { return !dlg->IsDeviceLimitReached(); }, 100000));
    pairs[0].frame->DestroyWindow();
    delete pairs[0].frame;
    pairs[0].play->DestroyWindow(); // the play window deletes itself with its window
    const Pair next = AskFromWorker(dlg->m_hWnd);
    EXPECT_EQ(next.result, 0);
    EXPECT_TRUE(next.play && next.frame);
}

TEST_F(MainDlgGui, CloseWithAPairOpenAsksAndCancelKeepsItRunningAndASecondCloseDoesNothing)
{
    CMainDlg* dlg = Shown();
    const Pair pair = AskFromWorker(dlg->m_hWnd);
    ASSERT_EQ(pair.result, 0);
    const std::string sock = (dir.Path() / "automation.sock").string();
    ASSERT_TRUE(SAutomation::Start(sock.c_str()));

    // From outside: the question, its English text, then "Cancel".
    std::atomic<bool> answered{false};
    std::string boxes, texts, click;
    std::thread user(
        [&]
        {
            AutomationLine line(sock);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < end)
            {
                boxes = line.Ask(R"({"cmd":"list"})");
                if (boxes.find(R"("title":"Tip","visible":true)") != std::string::npos)
                    break;
            }
            texts = line.Ask(R"({"cmd":"texts","window":"Tip"})");
            click = line.Ask(R"({"cmd":"click","name":"btn_no","window":"Tip"})");
            answered = true;
        });
    // Two close requests: the second arrives while the question is open.
    PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(kit->Pump([&] { return answered.load(); }, 1000000));
    user.join();
    kit->Pump();

    size_t questions = 0;
    for (size_t at = boxes.find(R"("title":"Tip")"); at != std::string::npos; at = boxes.find(R"("title":"Tip")", at + 1))
        ++questions;
    EXPECT_EQ(questions, 1u) << boxes;
    EXPECT_NE(texts.find("A phone is being mirrored. Close the program and end"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Cancel"), std::string::npos) << texts;
    EXPECT_EQ(click, R"({"ok":true})");
    // Cancelled: nothing closes.
    EXPECT_FALSE(dlg->IsClosing());
    EXPECT_FALSE(dlg->FindChildByName(L"do_loading")->IsVisible());
    EXPECT_TRUE(IsWindow(pair.frame->m_hWnd));
    EXPECT_EQ(SendMessageW(dlg->m_hWnd, UM_HAS_FRAMES, 0, 0), 0);
    for (SHostWnd* host : SHostWnd::Hosts())
        EXPECT_EQ(dynamic_cast<SDlgTipChina*>(host), nullptr) << "a question is still open";
}

TEST_F(MainDlgGui, WithoutMirrorWindowsCloseAsksNothingAndASecondCloseDoesNothing)
{
    CMainDlg* dlg = Shown();
    PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    // The exit thread ends the loop with WM_QUIT once the pages have stopped.
    MSG msg{};
    int dispatched = 0;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        DispatchMessageW(&msg);
        ++dispatched;
        for (SHostWnd* host : SHostWnd::Hosts())
            ASSERT_EQ(dynamic_cast<SDlgTipChina*>(host), nullptr) << "closing asked";
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_TRUE(dlg->IsClosing());
    EXPECT_TRUE(dlg->FindChildByName(L"do_loading")->IsVisible());
    EXPECT_EQ(dlg->FindChildByName(L"txt_loadtip")->GetWindowText(), L"Closing...");
}
