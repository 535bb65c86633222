// Modal dialogs on the kit: nesting over registered owners, the owner mask, the ways a run ends.
#include "ui/dialogs/SDlgBase.h"

#include "platform/win/MessageClock.h"
#include "platform/win/VirtualKeys.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "ui/dialogs/DialogIds.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
// The ids matter: Enter fires the button with id 1 and Esc the one with id 2, and the run then
// returns that id. The keyeater element needs its class registered before this text is turned into
// a dialog.
const wchar_t* const kDialogXml = LR"(<SOUI title="dlg" width="200" height="100">
  <root>
    <button name="ok" id="1" pos="10,10" size="50,20"/>
    <button name="cancel" id="2" pos="70,10" size="50,20"/>
    <keyeater name="eater" pos="10,40" size="50,20"/>
  </root>
</SOUI>)";

// A control that takes every key it gets while focused, as an edit does.
class KeyEater : public SWindow
{
public:
    // This name is the one the layout uses as its element, so the two have to stay the same.
    static const wchar_t* GetClassName() { return L"keyeater"; }
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        // Returning TRUE without asking the base reports the key as used, which is what keeps the
        // dialog from acting on Esc while this control has the focus.
        if (msg == WM_KEYDOWN)
        {
            result = 0;
            return TRUE;
        }
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
};

class TestDlg : public SDlgBase
{
public:
    // Without a layout name the dialog is filled from kDialogXml, held in a member document. A
    // given name goes to the base, which lets a test ask for a layout that does not exist.
    explicit TestDlg(const wchar_t* layout = nullptr) : SDlgBase(layout ? layout : L"")
    {
        if (!layout)
        {
            m_doc.LoadString(kDialogXml);
            InitFromXml(m_doc.Root());
        }
    }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD id = 0) override
    {
        // A nonzero wParam means the window is about to be shown, so a dialog that is ended
        // earlier leaves this flag false.
        if (uMsg == WM_SHOWWINDOW && wParam)
            shown = true;
        // The base goes first, so by the time onMaskTick runs the tick has been dealt with and the
        // mask can be read at its new place.
        const BOOL handled = SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
        if (uMsg == WM_TIMER && wParam == TIMER_DLG_MASK && onMaskTick)
            onMaskTick();
        return handled;
    }
    bool shown = false;
    std::function<void()> onMaskTick;

private:
    SXmlDoc m_doc;
};

// An owner window that answers the shadow query as a test says.
struct OwnerAnswer
{
    bool answer = false;
    SHADOW_RECT_INFO info;
};
// A window procedure is a plain function without a test object, so the answer is kept in a global.
// SetUp resets it, so that one test's answer does not reach the next.
OwnerAnswer g_answer;

// An answer goes back through two pointers: wParam points to a flag that says there is one, and
// lParam to the record. Without an answer the default procedure runs and the flag stays as the
// caller set it.
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_GET_SHADOW_RECT && g_answer.answer)
    {
        *reinterpret_cast<bool*>(wParam) = true;
        *reinterpret_cast<SHADOW_RECT_INFO*>(lParam) = g_answer.info;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Makes a plain popup outside the kit, so the tests can choose its style, visibility and shadow
// answer. The caller destroys it.
HWND MakeOwner(RECT rc, DWORD exStyle = 0, bool visible = true)
{
    // A local static runs its initialiser once per process, and registering the same class name a
    // second time would fail.
    static const bool registered = []
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = L"DlgTestOwner";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    HWND h = CreateWindowExW(exStyle, L"DlgTestOwner", L"owner", WS_POPUP, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
    if (visible)
        ShowWindow(h, SW_SHOWNOACTIVATE);
    return h;
}

bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class ModalDialogs : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // Has to come before the first TestDlg, whose constructor already reads the layout with
        // the keyeater element.
        SObjectFactory::Get().Register<KeyEater>(1, L"window");
        g_answer = OwnerAnswer{};
        owner1 = MakeOwner(RECT{100, 100, 500, 400});
        owner2 = MakeOwner(RECT{600, 100, 900, 400});
        // Both windows are registered owners, so a dialog over one of them is expected to disable
        // the other as well.
        CModalDlgStack::GetInstance().AddOwner(owner1, true);
        CModalDlgStack::GetInstance().AddOwner(owner2, true);
    }
    void TearDown() override
    {
        DestroyWindow(owner1);
        DestroyWindow(owner2);
        DialogKitTest::TearDown();
    }
    HWND owner1 = nullptr, owner2 = nullptr;
    PostedSteps steps;
};
} // namespace

// Both steps are posted before the first loop starts. The first blocks inside B's DoModal, B's
// loop picks up the second, and when that ends B the first step carries on. The log pins this
// order down.
TEST_F(ModalDialogs, NestedDialogsKeepTheOwnersDisabledUntilTheLastEnds)
{
    TestDlg a, b;
    std::vector<std::string> log;
    int resultB = -1;
    steps.Post(
        [&]
        {
            log.push_back("A runs");
            resultB = b.DoModal(a.m_hWnd);
            log.push_back("B returned");
            EXPECT_FALSE(IsWindowEnabled(owner1));
            EXPECT_FALSE(IsWindowEnabled(owner2));
            EXPECT_TRUE(IsWindowEnabled(a.m_hWnd)) << "B's end gives A back";
            // B has already left the stack when its DoModal returns, so only A is counted.
            EXPECT_EQ(CModalDlgStack::GetInstance().Count(), 1);
            a.EndDialog(1);
        });
    steps.Post(
        [&]
        {
            log.push_back("B runs");
            EXPECT_EQ(CModalDlgStack::GetInstance().Count(), 2);
            EXPECT_FALSE(IsWindowEnabled(a.m_hWnd));
            EXPECT_EQ(CModalDlgStack::GetInstance().GetTopParent(), b.m_hWnd);
            b.EndDialog(1);
        });
    EXPECT_EQ(a.DoModal(owner1), 1);
    EXPECT_EQ(resultB, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"A runs", "B runs", "B returned"}));
    EXPECT_TRUE(IsWindowEnabled(owner1));
    EXPECT_TRUE(IsWindowEnabled(owner2));
    EXPECT_TRUE(CModalDlgStack::GetInstance().IsEmpty());
}

// A is asked to end while B's loop is the one running. B is closed by the stack with result 100
// and returns first, because its DoModal call sits on top of A's on the call stack; only then can
// A return its own 1.
TEST_F(ModalDialogs, TheOlderEndingClosesTheNewerFirstWith100)
{
    TestDlg a, b;
    std::vector<std::string> log;
    int resultB = -1;
    steps.Post(
        [&]
        {
            resultB = b.DoModal(a.m_hWnd);
            log.push_back("B returned");
        });
    steps.Post([&] { a.EndDialog(1); }); // runs inside B's loop
    EXPECT_EQ(a.DoModal(owner1), 1);
    log.push_back("A returned");
    EXPECT_EQ(resultB, 100);
    EXPECT_EQ(log, (std::vector<std::string>{"B returned", "A returned"}));
    EXPECT_TRUE(IsWindowEnabled(owner1));
    EXPECT_TRUE(IsWindowEnabled(owner2));
}

// When the layout cannot be found, DoModal returns 0, and whatever it had set up by then is
// undone: stack, owners and mask are as before the call.
TEST_F(ModalDialogs, ADialogWithoutItsLayoutLeavesNothingDisabled)
{
    TestDlg missing(L"LAYOUTGLOBAL:no_such_layout");
    EXPECT_EQ(missing.DoModal(owner1), 0);
    EXPECT_TRUE(CModalDlgStack::GetInstance().IsEmpty());
    EXPECT_TRUE(IsWindowEnabled(owner1));
    EXPECT_TRUE(IsWindowEnabled(owner2));
    EXPECT_EQ(missing.GetMask(), nullptr);
}

// A run's result tells how it ended: the button's id for Enter and Esc, 2 for a close request as
// well, 8 when the window is destroyed directly, 100 when the stack closes it, and otherwise the
// number given to EndDialog.
TEST_F(ModalDialogs, WaysOfEndingTable)
{
    struct Case
    {
        const char* what;
        std::function<void(TestDlg&)> act;
        int want;
    } cases[] = {
        {"Enter fires id 1", [](TestDlg& d) { PostMessageW(d.m_hWnd, WM_KEYDOWN, VK_RETURN, 0); }, 1},
        {"Esc fires id 2", [](TestDlg& d) { PostMessageW(d.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0); }, 2},
        {"a close request", [](TestDlg& d) { PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0); }, 2},
        {"the window destroyed", [](TestDlg& d) { DestroyWindow(d.m_hWnd); }, 8},
        {"the stack closes it", [](TestDlg&) { CModalDlgStack::GetInstance().CloseAll(); }, 100},
        {"the first end wins",
         [](TestDlg& d)
         {
             // The second call comes while the dialog is already ending and does not replace the
             // 3.
             d.EndDialog(3);
             d.EndDialog(4);
         },
         3},
    };
    for (const Case& c : cases)
    {
        TestDlg dlg;
        // Capturing by reference is fine because DoModal runs the step before it returns, while
        // both the case and the dialog still exist.
        steps.Post([&] { c.act(dlg); });
        EXPECT_EQ(dlg.DoModal(owner1), c.want) << c.what;
        EXPECT_TRUE(IsWindowEnabled(owner1)) << c.what;
        EXPECT_TRUE(CModalDlgStack::GetInstance().IsEmpty()) << c.what;
    }
}

TEST_F(ModalDialogs, EscTakenByTheFocusedControlDoesNotEndTheDialog)
{
    TestDlg dlg;
    steps.Post(
        [&]
        {
            // Focus decides who sees the key first: with the eater focused, Esc is used up there
            // and does not reach the cancel button.
            dlg.SetFocus(dlg.FindChildByName(L"eater"));
            PostMessageW(dlg.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
            // Posted behind the key message, so it runs once the key has been handled. Checking in
            // the outer step would be too early, as the key would still be in the queue.
            steps.Post(
                [&]
                {
                    EXPECT_FALSE(dlg.IsEnded());
                    // With no focused control to take it, the next Esc ends the dialog with 2.
                    dlg.SetFocus(nullptr);
                    PostMessageW(dlg.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
                });
        });
    EXPECT_EQ(dlg.DoModal(owner1), 2);
}

// The handler ends the dialog before it is first shown. DoModal still returns the given 5 and
// enables the owner, but no show message ever reaches the window.
TEST_F(ModalDialogs, EndedDuringInitDialogIsNeverShown)
{
    TestDlg dlg;
    std::vector<std::string> order;
    dlg.SetMsgHandler(WM_INITDIALOG,
                      [&](SDlgBase* d, WPARAM, LPARAM)
                      {
                          order.push_back("callback");
                          d->EndDialog(5);
                      });
    EXPECT_EQ(dlg.DoModal(owner1), 5);
    EXPECT_FALSE(dlg.shown);
    EXPECT_TRUE(IsWindowEnabled(owner1));
    EXPECT_EQ(order.size(), 1u);
}

// The dialog's loop takes the quit message off the queue, so it has to post it again with the same
// exit code, or the loop around it would not learn that the program is to end.
TEST_F(ModalDialogs, AQuitMessageEndsTheRunAndIsPostedAgain)
{
    TestDlg dlg;
    steps.Post([] { PostQuitMessage(7); });
    // EndDialog was not called, so the run returns its initial result.
    EXPECT_EQ(dlg.DoModal(owner1), SHostDialog::RC_INIT);
    MSG msg;
    // Removing the message also keeps the quit from ending a loop in a later test.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_TRUE(IsWindowEnabled(owner1));
    EXPECT_TRUE(CModalDlgStack::GetInstance().IsEmpty()) << "a quit ends the dialog's place on the stack too";
}

// A send from another thread blocks its sender until the window's thread handles it. The worker
// can thus only get on if the dialog's own loop serves such sends.
TEST_F(ModalDialogs, SendsFromOtherThreadsAreServedWhileTheDialogRuns)
{
    TestDlg dlg;
    std::atomic<LRESULT> answer{0};
    std::thread worker;
    steps.Post(
        [&]
        {
            // Started from a step, so the dialog's loop is already running when the worker sends.
            worker = std::thread(
                [&]
                {
                    // The owner's default procedure answers 0 to an unknown message; a text
                    // read shows the send was served on the UI thread.
                    wchar_t title[16] = {};
                    // The 16 is the size of the buffer in characters with the closing null. The
                    // result is the number of characters copied, without the null.
                    answer = SendMessageW(owner1, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(title));
                    // The dialog is ended through a posted step, so EndDialog runs on the UI
                    // thread and not on the worker.
                    steps.Post([&] { dlg.EndDialog(1); });
                });
        });
    EXPECT_EQ(dlg.DoModal(owner1), 1);
    // The worker has to be joined before it goes out of scope, because destroying a joinable
    // std::thread terminates the program.
    worker.join();
    EXPECT_EQ(answer.load(), 5) << "\"owner\"";
}

// The mask covers the owner plus a margin. With no answer that is 7 on each side, 100 - 7 = 93 and
// 500 + 7 = 507. The answered 10, 10, 20, 20 give 100 - 10 = 90, 500 + 20 = 520 and 400 + 20 =
// 420. A record marked not valid brings no margin at all, not the 7 of the missing answer.
TEST_F(ModalDialogs, MaskRectangleTable)
{
    struct Case
    {
        const char* what;
        DWORD exStyle;
        bool answer;
        SHADOW_RECT_INFO info;
        RECT want; // owner at 100,100,500,400
    } cases[] = {
        {"no answer: 7 pixels around", 0, false, {}, {93, 93, 507, 407}},
        {"layered without an answer: the owner itself", WS_EX_LAYERED, false, {}, {100, 100, 500, 400}},
        {"answered margins", 0, true, {8, 8, true, 10, 10, 20, 20}, {90, 90, 520, 420}},
        {"answered without a valid record", 0, true, {-1, -1, false, 5, 5, 5, 5}, {100, 100, 500, 400}},
    };
    for (const Case& c : cases)
    {
        HWND owner = MakeOwner(RECT{100, 100, 500, 400}, c.exStyle);
        g_answer = OwnerAnswer{c.answer, c.info};
        TestDlg dlg;
        RECT mask{}, dlgRect{};
        bool ownerEnabledMeanwhile = true;
        // Everything is measured inside the run, because the mask no longer exists once DoModal
        // has returned.
        steps.Post(
            [&]
            {
                ASSERT_NE(dlg.GetMask(), nullptr) << c.what;
                mask = RectOf(dlg.GetMask()->m_hWnd);
                dlgRect = RectOf(dlg.m_hWnd);
                ownerEnabledMeanwhile = IsWindowEnabled(owner);
                // The mask stands between the two windows: the dialog is owned by the mask, not
                // directly by the window given to DoModal.
                EXPECT_EQ(GetWindow(dlg.m_hWnd, GW_OWNER), dlg.GetMask()->m_hWnd) << c.what;
                dlg.EndDialog(1);
            });
        EXPECT_EQ(dlg.DoModal(owner), 1);
        EXPECT_TRUE(Same(mask, c.want)) << c.what << ": " << mask.left << "," << mask.top << "," << mask.right << ","
                                        << mask.bottom;
        // The box sits in the middle of the mask.
        EXPECT_EQ((dlgRect.left + dlgRect.right) / 2, (mask.left + mask.right) / 2) << c.what;
        EXPECT_FALSE(ownerEnabledMeanwhile) << c.what;
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.what;
        EXPECT_EQ(dlg.GetMask(), nullptr);
        DestroyWindow(owner);
    }
}

namespace
{
// On the steady clock, where the loop's wait is bounded by the thread's next timer.
class ModalDialogsAtRest : public ModalDialogs
{
protected:
    // Set in the constructor because gtest calls SetUp only after the object is built, so the
    // choice of clock is in place by then.
    ModalDialogsAtRest() { manualClock = false; }
};
} // namespace

// A box without a mask (the questions at start, before the main window shows) leaves its thread
// nothing to wake for: the loop waits for an event with no timeout. A mask's ticks keep it over
// its owner.
TEST_F(ModalDialogsAtRest, OnlyAMaskedBoxSetsATimer)
{
    for (const bool mask : {true, false})
    {
        TestDlg dlg;
        dlg.SetShowMask(mask);
        long delay = 0;
        // Starts as the opposite of what is expected, so the test also fails if the step never
        // ran.
        bool masked = !mask;
        steps.Post(
            [&]
            {
                // Read while the dialog is open: a positive delay means a timer is waiting, and -1
                // that the thread has none.
                delay = MessageCore::NextTimerDelayMs();
                masked = dlg.GetMask() != nullptr;
                dlg.EndDialog(1);
            });
        EXPECT_EQ(dlg.DoModal(owner1), 1);
        EXPECT_EQ(masked, mask);
        if (mask)
            EXPECT_GT(delay, 0) << "masked";
        else
            EXPECT_EQ(delay, -1) << "without a mask";
    }
}

// A mask needs a visible window to lie over. A hidden owner, no owner and the desktop each leave
// the dialog without one, yet the run still works and returns its result.
TEST_F(ModalDialogs, HiddenNullOrDesktopOwnersGetNoMask)
{
    HWND hidden = MakeOwner(RECT{0, 0, 100, 100}, 0, false);
    for (HWND owner : {hidden, static_cast<HWND>(nullptr), GetDesktopWindow()})
    {
        TestDlg dlg;
        // Starts as true so that a step that did not run would be noticed.
        bool masked = true;
        steps.Post(
            [&]
            {
                masked = dlg.GetMask() != nullptr;
                dlg.EndDialog(1);
            });
        EXPECT_EQ(dlg.DoModal(owner), 1);
        EXPECT_FALSE(masked);
    }
    DestroyWindow(hidden);
}

// The mask does not move along with its owner at once; its timer reads the owner's place anew. The
// owner goes 100 right and 50 down, so the mask goes from 93,93,507,407 to 193,143,607,457.
TEST_F(ModalDialogs, TheMaskFollowsItsOwnerWithinOneTick)
{
    TestDlg dlg;
    RECT after{};
    steps.Post(
        [&]
        {
            SetWindowPos(owner1, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            EXPECT_EQ(RectOf(dlg.GetMask()->m_hWnd).left, 93) << "not before the tick";
            // Set only after the owner has moved, so the rectangle read in it belongs to a tick
            // that could see the new place.
            dlg.onMaskTick = [&]
            {
                after = RectOf(dlg.GetMask()->m_hWnd);
                dlg.EndDialog(1);
            };
            // The test clock stands still until it is advanced, and this step forward makes the
            // mask's timer due, so no real time has to pass.
            MessageClock::Advance(500);
        });
    EXPECT_EQ(dlg.DoModal(owner1), 1);
    EXPECT_TRUE(Same(after, RECT{193, 143, 607, 457}));
}

TEST_F(ModalDialogs, AutomaticParentIsTheLastOwnerWhenNothingIsShown)
{
    ShowWindow(owner1, SW_HIDE);
    ShowWindow(owner2, SW_HIDE);
    TestDlg dlg;
    HWND parent = nullptr;
    steps.Post(
        [&]
        {
            parent = dlg.GetOwnerWnd();
            dlg.EndDialog(1);
        });
    // Hidden owners get no mask: the dialog's owner is the window chosen itself.
    EXPECT_EQ(dlg.DoModalAuto(), 1);
    EXPECT_EQ(parent, nullptr);
    TestDlg shown;
    // Only owner1 becomes visible while owner2 stays hidden, so the automatic choice has one shown
    // owner to find.
    ShowWindow(owner1, SW_SHOWNOACTIVATE);
    steps.Post(
        [&]
        {
            parent = shown.GetOwnerWnd();
            shown.EndDialog(1);
        });
    EXPECT_EQ(shown.DoModalAuto(), 1);
    EXPECT_EQ(parent, owner1);
}

// The newer dialog masks owner2, and ending it takes that mask away. It must not enable owner2
// then, because the older dialog, opened over owner1, still holds both registered owners.
TEST_F(ModalDialogs, AMaskedOwnerStaysDisabledWhileAnOlderDialogIsOpen)
{
    TestDlg older, newer;
    bool ownerEnabledAfterNewer = true;
    steps.Post(
        [&]
        {
            // The newer dialog masks another registered owner than the older one.
            EXPECT_EQ(newer.DoModal(owner2), 1);
            // Read before the older dialog is ended; afterwards the owners are enabled again and
            // the difference could no longer be seen.
            ownerEnabledAfterNewer = IsWindowEnabled(owner2) != FALSE;
            older.EndDialog(1);
        });
    // Runs inside the newer dialog's loop, since the first step is still waiting in DoModal.
    steps.Post(
        [&]
        {
            EXPECT_NE(newer.GetMask(), nullptr);
            newer.EndDialog(1);
        });
    EXPECT_EQ(older.DoModal(owner1), 1);
    EXPECT_FALSE(ownerEnabledAfterNewer) << "the older dialog still keeps the owners disabled";
    EXPECT_TRUE(IsWindowEnabled(owner1));
    EXPECT_TRUE(IsWindowEnabled(owner2));
}

// Opening the dialog disables the owner and takes its focus away, so the run has to remember who
// had it and give it back after the owner is enabled again.
TEST_F(ModalDialogs, FocusGoesBackToAMaskedOwnerThatHadIt)
{
    SetFocus(owner1);
    TestDlg dlg;
    HWND focusMeanwhile = nullptr;
    steps.Post(
        [&]
        {
            // Read during the run, since after it the focus is back and would show nothing.
            focusMeanwhile = GetFocus();
            dlg.EndDialog(1);
        });
    EXPECT_EQ(dlg.DoModal(owner1), 1);
    EXPECT_NE(focusMeanwhile, owner1) << "a disabled owner has no focus";
    EXPECT_EQ(GetFocus(), owner1);
}
