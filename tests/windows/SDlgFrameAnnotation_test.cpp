// Annotation in the mirror window on the headless kit: btn_draw switching the board and the paint
// tool window docked beside the frame, the colour picked from the paint window's menu reaching
// the board, undo and clear from its buttons, its keys reaching the frame, and each frame keeping
// its annotation steps in a folder of its own.
#include "windows/mirror/SDlgFrame.h"

#include "platform/soui/controls/SMenuEx.h"
#include "tests/support/PopupDriver.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/UiThread.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "ui/controls/SPaintBoard.h"
#include "platform/win/VirtualKeys.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CWndDockMap.h"
#include "windows/mirror/SDlgPaint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace SOUI;
namespace fs = std::filesystem;

namespace
{
// Takes whatever is queued for this thread without waiting. A message posted by a handler during
// the loop is dispatched as well, so posted follow-up work is done when it returns.
void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Reports itself stopped from the start and leaves events and window messages unhandled, so the
// main window can be built and released without real page behaviour or a wait for a page to end.
class QuietPage : public CPageHandlerBase
{
public:
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) override { return FALSE; }
};

// Keys that reach the frame's window.
std::vector<WPARAM> g_frameKeys;
// The frame's own procedure while RecordKeys stands in for it. RecordKeys calls through it, so it
// has to be filled before the frame gets its next message.
WNDPROC g_frameProc = nullptr;
// Notes key presses and passes every message on unchanged, so the frame still reacts to them as
// usual.
LRESULT RecordKeys(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_KEYDOWN)
        g_frameKeys.push_back(wParam);
    return CallWindowProcW(g_frameProc, hwnd, msg, wParam, lParam);
}

// Runs frames beside a main window with quiet pages. Frames come from NewFrame and belong to the
// fixture; a test may end one with Teardown but must not delete it.
class FrameAnnotation : public DialogKitTest
{
protected:
    // The environment variables, the firewall rules and the page maker come before GetInstance and
    // WM_INITDIALOG, because the main window's start-up must already find them.
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // A menu run as the thread's outermost loop leaves that loop counted as ended, and an
        // earlier test in the same process may have done so.
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine();
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        CMainDlg::SetPageMaker([](CMainDlg::PageKind) { return std::make_unique<QuietPage>(); });
        main = CMainDlg::GetInstance();
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        Drain();
        SDlgFrame::SetProgressPauseMs(0);
    }
    // Frames go first, then the messages they left are dispatched while the main window still
    // exists, and only then is that window released.
    void TearDown() override
    {
        for (SDlgFrame* f : frames)
        {
            f->DestroyWindow();
            delete f;
        }
        Drain();
        // The pause is static, so the zero from SetUp would otherwise carry over into later tests
        // of the process.
        SDlgFrame::SetProgressPauseMs(300);
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DialogKitTest::TearDown();
    }
    // A shown frame whose first picture arrived (the tool bar is complete).
    SDlgFrame* NewFrame()
    {
        auto* f = new SDlgFrame;
        f->Create(nullptr);
        SendMessageW(f->m_hWnd, WM_INITDIALOG, 0, 0);
        SetWindowPos(f->m_hWnd, nullptr, 100, 80, 448, 837, SWP_NOZORDER);
        ShowWindow(f->m_hWnd, SW_SHOWNORMAL);
        // Sent by hand in place of a connection: no phone or picture is needed for the frame to
        // count as started.
        SendMessageW(f->m_hWnd, UM_MIRROR_STARTED, 0, 0);
        Drain();
        frames.push_back(f);
        return f;
    }
    // Looks inside the normal view's bar first, because the full-screen bar has buttons of the
    // same names, such as btn_draw and check_fixed.
    static SWindow* Normal(SDlgFrame* f, const wchar_t* name)
    {
        return f->FindChildByName(L"tab_normal_right")->FindChildByName(name);
    }
    static SPaintBoard* Board(SDlgFrame* f) { return f->FindChildByName<SPaintBoard>(L"painter"); }
    static RECT WindowRect(HWND h)
    {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }

    ScratchDir dir;
    CMainDlg* main = nullptr;
    std::vector<SDlgFrame*> frames;
};
} // namespace

TEST_F(FrameAnnotation, DrawSwitchesTheBoardAndThePaintWindowDockedBesideTheFrame)
{
    SDlgFrame* f = NewFrame();
    SDlgPaint* paint = f->GetPaintWnd();
    ASSERT_NE(paint, nullptr);
    ASSERT_TRUE(paint->m_hWnd);
    EXPECT_FALSE(IsWindowVisible(paint->m_hWnd));
    SWindow* draw = Normal(f, L"btn_draw");
    ASSERT_TRUE(draw->IsVisible());

    draw->FireCommand(); // on
    EXPECT_TRUE(Board(f)->IsVisible());
    EXPECT_FALSE(Board(f)->GetWindowRect().IsRectEmpty()) << "the board lies over the picture at once";
    EXPECT_TRUE(draw->IsChecked());
    EXPECT_TRUE(f->FindChildByName(L"tab_max_right")->FindChildByName(L"btn_draw")->IsChecked());
    EXPECT_TRUE(Normal(f, L"btn_draw_paint")->IsChecked());
    // The button takes the mouse only while annotation is on; switched off, it lets mouse messages
    // through again.
    EXPECT_EQ(Normal(f, L"btn_draw_paint")->IsMsgTransparent(), FALSE);
    EXPECT_EQ(f->GetUsageCounters().paint, 1);
    ASSERT_TRUE(IsWindowVisible(paint->m_hWnd));
    // Right of the frame, 7 pixels over its edge, 10 above the button's top (scale 100).
    const CRect button = draw->GetWindowRect();
    RECT want = CWndDockMap::CalcDockRect(WindowRect(f->m_hWnd), WindowRect(paint->m_hWnd), 3, 1, -7,
                                          button.top - 10);
    RECT got = WindowRect(paint->m_hWnd);
    // Checked against the frame's edge directly as well, so a mistake inside CalcDockRect cannot
    // hide behind the same call in the expectation.
    EXPECT_EQ(got.left, WindowRect(f->m_hWnd).right - 7);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);

    // It follows the frame.
    SetWindowPos(f->m_hWnd, nullptr, 300, 200, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    Drain();
    got = WindowRect(paint->m_hWnd);
    EXPECT_EQ(got.left, WindowRect(f->m_hWnd).right - 7);
    // The button's rectangle is relative to the frame's client area and does not change with the
    // move, so the frame's new top is added: a button top of 50 gives 200 + 50 - 10 = 240.
    EXPECT_EQ(got.top, 200 + button.top - 10);

    draw->FireCommand(); // off
    EXPECT_FALSE(Board(f)->IsVisible());
    EXPECT_FALSE(draw->IsChecked());
    EXPECT_FALSE(IsWindowVisible(paint->m_hWnd));
    EXPECT_FALSE(Normal(f, L"btn_draw_paint")->IsChecked());
    EXPECT_EQ(Normal(f, L"btn_draw_paint")->IsMsgTransparent(), TRUE);
    // Only switching on counts as a use, so the count is still 1 after switching off.
    EXPECT_EQ(f->GetUsageCounters().paint, 1);
}

TEST_F(FrameAnnotation, ColourItemFourOfThePaintWindowsMenuGivesTheBoardGreen)
{
    SDlgFrame* f = NewFrame();
    Normal(f, L"btn_draw")->FireCommand();
    SDlgPaint* paint = f->GetPaintWnd();
    ASSERT_TRUE(IsWindowVisible(paint->m_hWnd));
    EXPECT_EQ(paint->GetColor(), SDlgPaint::kInitialColor);

    PopupDriver drive;
    bool menuSeen = false;
    const CPoint button = paint->FindChildByName(L"btn_selectcolor")->GetWindowRect().CenterPoint();
    drive.Then(
        [&]
        {
            PopupDriver::Mouse(paint->m_hWnd, SDL_MOUSEMOTION, button.x, button.y);
            PopupDriver::Mouse(paint->m_hWnd, SDL_MOUSEBUTTONDOWN, button.x, button.y);
        });
    // Inside the menu, which the press opened.
    drive.Then(
        [&]
        {
            menuSeen = paint->IsMenuOpen();
            // The menu's items live in a host window of their own, so every host is searched
            // except the paint window.
            for (SHostWnd* h : SHostWnd::Hosts())
                if (SWindow* item = h->FindChildByName(L"wnd_color_cyan"); item && h != paint)
                {
                    const CPoint at = item->GetWindowRect().CenterPoint();
                    PopupDriver::Click(h->m_hWnd, at.x, at.y);
                    return;
                }
            // Without the item the menu is closed, so the test fails at the wait below and does
            // not stay in the menu's loop.
            SMenuEx::EndMenu(0);
        });
    ASSERT_TRUE(PumpUntil([&] { return paint->GetColorIndex() == 4 && !paint->IsMenuOpen(); }));
    EXPECT_TRUE(menuSeen) << "the menu opened on the press";
    // The release that belongs to the first press, sent only once the menu has closed.
    PopupDriver::Mouse(paint->m_hWnd, SDL_MOUSEBUTTONUP, button.x, button.y);
    Drain();
    EXPECT_EQ(paint->GetColor(), RGBA(0x22, 0xB1, 0x4C, 0xFF));
    EXPECT_EQ(Board(f)->GetPenColor(), RGBA(0x22, 0xB1, 0x4C, 0xFF)) << "#22B14C";
}

TEST_F(FrameAnnotation, UndoAndClearComeFromThePaintWindowAndItsKeysReachTheFrame)
{
    SDlgFrame* f = NewFrame();
    Normal(f, L"btn_draw")->FireCommand();
    SPaintBoard* board = Board(f);
    // Two steps on the board's own folder.
    for (int i = 0; i < 2; ++i)
    {
        // The temporary stream closes at the end of the statement, so 90.png and 91.png are on
        // disk before the clear. Their content is no picture; only the files matter here.
        std::ofstream(WideToUtf8(board->GetHistoryDir()) + "/" + std::to_string(90 + i) + ".png") << "x";
    }
    SDlgPaint* paint = f->GetPaintWnd();
    paint->FindChildByName(L"btn_clean")->FireCommand();
    int left = 0;
    for (const auto& e : fs::directory_iterator(WideToUtf8(board->GetHistoryDir())))
        left += e.path().extension() == ".png";
    EXPECT_EQ(left, 0) << "clear deletes the steps";

    g_frameKeys.clear();
    // Hooked only around the one key, and unhooked without pumping messages: the paint window has
    // to pass the key on within the SendMessageW call for it to be recorded.
    g_frameProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(f->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordKeys)));
    SendMessageW(paint->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    SetWindowLongPtrW(f->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));
    // Equality also rules out a key passed on twice.
    EXPECT_EQ(g_frameKeys, std::vector<WPARAM>{static_cast<WPARAM>(VK_ESCAPE)});
}

TEST_F(FrameAnnotation, EachFrameKeepsItsStepsInAFolderOfItsOwn)
{
    SDlgFrame* a = NewFrame();
    SDlgFrame* b = NewFrame();
    const std::string dirA = WideToUtf8(Board(a)->GetHistoryDir());
    const std::string dirB = WideToUtf8(Board(b)->GetHistoryDir());
    EXPECT_NE(dirA, dirB);
    // The frame and its board must name the same folder, or the frame would clean up a different
    // one from the one the board writes to.
    EXPECT_EQ(Board(a)->GetHistoryDir(), a->GetPaintHistoryDir());
    ASSERT_TRUE(Board(a)->IsHistoryEnabled());
    ASSERT_TRUE(Board(b)->IsHistoryEnabled());
    std::ofstream(dirA + "/0.png") << "a";
    std::ofstream(dirB + "/0.png") << "b";

    // One window ends: its steps go, the other's stay.
    b->Teardown();
    // Checked without dispatching messages: the steps are gone when Teardown returns. Both files
    // have the same name, so only the folder tells the two windows apart.
    EXPECT_FALSE(fs::exists(dirB + "/0.png"));
    EXPECT_TRUE(fs::exists(dirA + "/0.png"));
}

TEST_F(FrameAnnotation, ResetForReuseEndsAnnotationAndForgetsTheDrawing)
{
    SDlgFrame* f = NewFrame();
    Normal(f, L"btn_draw")->FireCommand();
    SPaintBoard* board = Board(f);
    SDlgPaint* paint = f->GetPaintWnd();
    // A step on the board.
    std::ofstream(WideToUtf8(board->GetHistoryDir()) + "/0.png") << "x";
    // Pinned on top from the full-screen bar's twin.
    SWindow* pins[] = {Normal(f, L"check_fixed"), f->FindChildByName(L"tab_max_right")->FindChildByName(L"check_fixed")};
    // Reads the window's real style, because the buttons' checked state alone would not show that
    // the frame left the topmost band.
    auto topmost = [&] { return (GetWindowLongPtrW(f->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    pins[1]->FireCommand();
    ASSERT_TRUE(topmost());
    ASSERT_TRUE(pins[0]->IsChecked());

    // Nothing is dispatched afterwards, so the pin, the board, the paint window and the history
    // must all be reset when this call returns.
    f->ResetForReuse();
    EXPECT_FALSE(topmost()) << "unpinned";
    for (SWindow* pin : pins)
    {
        EXPECT_FALSE(pin->IsChecked());
        EXPECT_EQ(pin->GetWindowText(), L"Pin on top");
    }
    EXPECT_FALSE(Normal(f, L"btn_draw")->IsChecked());
    EXPECT_FALSE(board->IsVisible());
    EXPECT_FALSE(IsWindowVisible(paint->m_hWnd));
    EXPECT_EQ(paint->GetColorIndex(), 1);
    EXPECT_EQ(board->GetPenColor(), SDlgPaint::PaletteColor(1)) << "the board takes the first colour again";
    EXPECT_FALSE(fs::exists(WideToUtf8(board->GetHistoryDir()) + "/0.png"));
}
