// The message box: results by button and key, callbacks, and its size rules on rectangles.
#include "ui/dialogs/SDlgTipChina.h"

#include "platform/soui/base/SUnits.h"
#include "platform/soui/controls/SScrollView.h"
#include "platform/win/VirtualKeys.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/dialogs/TipMessageBox.h"
#include "platform/win/MessageBox.h"

#include <functional>
#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
// Each test gets a visible 900 by 700 owner window, and the box runs its own modal loop over it.
// Test code gets inside that loop only through `steps`, so whatever a test measures on the box is
// copied to a local before the box ends.
class MessageBoxTest : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        host = std::make_unique<SHostWnd>();
        SXmlDoc doc;
        doc.LoadString(LR"(<SOUI title="owner" width="900" height="700"><root/></SOUI>)");
        host->InitFromXml(doc.Root());
        owner = host->CreateEx(nullptr, WS_POPUP, 0, 100, 100, 900, 700);
        ShowWindow(owner, SW_SHOWNOACTIVATE);
    }
    void TearDown() override
    {
        host->DestroyWindow(); // through its handlers, so its tooltip goes too
        host.reset();
        DialogKitTest::TearDown();
    }
    // Runs the box; `during` runs once it is shown, inside its loop.
    int Run(SDlgTipChina& box, std::function<void()> during)
    {
        // The step has to be queued before DoModal, which returns only when the box has ended. It
        // also has to lead to that end, by a click, a key or EndDialog, or Run does not return.
        steps.Post(std::move(during));
        return box.DoModal(owner);
    }
    SWindow* Tip(SDlgTipChina& box) { return box.FindChildByName(L"wnd_tip"); }

    HWND owner = nullptr;
    std::unique_ptr<SHostWnd> host;
    PostedSteps steps;
};

// Posted, not sent: the key goes through the box's message queue as a typed one does, and the
// caller's step finishes before the box reacts.
void Key(HWND h, WPARAM vk)
{
    PostMessageW(h, WM_KEYDOWN, vk, 0);
}
} // namespace

TEST_F(MessageBoxTest, ResultsTable)
{
    struct Case
    {
        const char* what;
        // Text of the secondary button; an empty one hides that button.
        const wchar_t* no;
        std::function<void(SDlgTipChina&)> act;
        int want;
    } cases[] = {
        {"Enter is the primary button", L"", [](SDlgTipChina& b) { Key(b.m_hWnd, VK_RETURN); }, 1},
        {"N is the secondary button", L"取消", [](SDlgTipChina& b) { Key(b.m_hWnd, 'N'); }, 2},
        {"closing the window", L"", [](SDlgTipChina& b) { PostMessageW(b.m_hWnd, WM_CLOSE, 0, 0); }, 2},
        {"Esc is the close button", L"", [](SDlgTipChina& b) { Key(b.m_hWnd, VK_ESCAPE); }, 8},
        {"the close button", L"", [](SDlgTipChina& b) { b.FindChildByName(L"btn_close")->FireCommand(); }, 8},
        {"the stack", L"", [](SDlgTipChina&) { CModalDlgStack::GetInstance().CloseAll(); }, 100},
    };
    for (const Case& c : cases)
    {
        SDlgTipChina box(L"提示", L"确定", c.no);
        box.AddText(L"一段文字");
        // Both start at the wrong answer, so a step that never ran fails the checks: okShown for
        // each row, noShown for the rows without a secondary button.
        bool okShown = false, noShown = true;
        const int result = Run(box,
                               [&]
                               {
                                   // Visibility is read before the action, since the action may
                                   // end the box.
                                   okShown = box.FindChildByName(L"btn_ok")->IsVisible(TRUE);
                                   noShown = box.FindChildByName(L"btn_no")->IsVisible(TRUE);
                                   c.act(box);
                               });
        EXPECT_EQ(result, c.want) << c.what;
        EXPECT_TRUE(okShown) << c.what;
        EXPECT_EQ(noShown, c.no[0] != 0) << c.what << ": a button without text is hidden";
    }
}

TEST_F(MessageBoxTest, AFalseCallbackKeepsTheBoxOpen)
{
    SDlgTipChina box(L"提示", L"确定", L"取消");
    box.AddText(L"继续?");
    int asked = 0;
    // The first click makes asked 1 and returns false, the second makes it 2 and returns true, so
    // the box ends with 1 after exactly two calls.
    box.SetOkCallback([&] { return ++asked == 2; });
    const int result = Run(box,
                           [&]
                           {
                               box.FindChildByName(L"btn_ok")->FireCommand();
                               // The second half is posted so that the loop turns once after the
                               // refused click; only then does IsEnded() tell whether the box
                               // stayed open.
                               steps.Post(
                                   [&]
                                   {
                                       EXPECT_FALSE(box.IsEnded()) << "the callback said no";
                                       box.FindChildByName(L"btn_ok")->FireCommand();
                                   });
                           });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(asked, 2);
}

TEST_F(MessageBoxTest, AWideParagraphGetsTheWidestArea)
{
    SDlgTipChina box(L"提示", L"确定", L"");
    // Two hundred letters without a space need more than 800 pixels as soon as one W is wider than
    // 4, so the width measured is the upper limit and not the text's own.
    box.AddText(std::wstring(200, L'W'));
    int width = 0;
    Run(box,
        [&]
        {
            width = Tip(box)->GetWindowRect().Width();
            box.EndDialog(1);
        });
    EXPECT_EQ(width, 800);
}

TEST_F(MessageBoxTest, TheLineLimitSetsTheHeightOfTheTextArea)
{
    struct Case
    {
        // tallAs is how many of the first paragraphs fill the area exactly. With limit 3 and 10
        // paragraphs it is 3 and the other seven scroll; limit 12 with 10 paragraphs gives 10, as
        // no room is kept for missing lines; -1 sets no limit, so all 4 show.
        int limit, paragraphs, tallAs;
    } cases[] = {{3, 10, 3}, {10, 10, 10}, {12, 10, 10}, {-1, 4, 4}};
    for (const Case& c : cases)
    {
        SDlgTipChina box(L"提示", L"确定", L"");
        for (int i = 0; i < c.paragraphs; ++i)
            box.AddText(L"第" + std::to_wstring(i) + L"段");
        box.SetLineLimit(c.limit);
        // scrolls stays -1 if the text area is not a scroll view, which fails both the "greater
        // than 0" and the "equal to 0" check below.
        int area = 0, first = 0, children = 0, scrolls = -1;
        Run(box,
            [&]
            {
                SWindow* tip = Tip(box);
                if (auto* view = dynamic_cast<SScrollView*>(tip))
                    scrolls = view->GetScrollMaxPos(TRUE);
                area = tip->GetWindowRect().Height();
                // The expected height is the sum of the laid-out lines rather than a pixel number,
                // so the test does not depend on the font.
                for (int i = 0; i < c.tallAs; ++i)
                    first += tip->Children()[static_cast<size_t>(i)]->GetWindowRect().Height();
                children = static_cast<int>(tip->Children().size());
                box.EndDialog(1);
            });
        // The limit only shortens the visible area; paragraphs beyond it still exist as children.
        EXPECT_EQ(children, c.paragraphs);
        // Guards the next check, which would also hold for 0 == 0 if nothing had been laid out.
        EXPECT_GT(first, 0);
        EXPECT_EQ(area, first) << "limit " << c.limit;
        if (c.tallAs < c.paragraphs)
            EXPECT_GT(scrolls, 0) << "the rest scrolls";
        else
            EXPECT_EQ(scrolls, 0) << "nothing to scroll";
    }
}

TEST_F(MessageBoxTest, CloseFlagAfterShowingRepeatsNoParagraph)
{
    SDlgTipChina box(L"提示", L"", L"", L"", L"确定", L"");
    box.AddText(L"一");
    box.AddText(L"二");
    size_t before = 0, after = 0;
    Run(box,
        [&]
        {
            before = Tip(box)->Children().size();
            // Changing the flag while the box is up must leave the lines alone: two children
            // before and two after, not four.
            box.SetCloseFlag(0);
            after = Tip(box)->Children().size();
            box.EndDialog(1);
        });
    EXPECT_EQ(before, 2u) << "the two empty paragraphs of the constructor make no line";
    EXPECT_EQ(after, 2u);
    EXPECT_EQ(box.GetCloseFlag(), 0);
}

TEST_F(MessageBoxTest, NoParagraphStillShowsOneLine)
{
    SDlgTipChina box(L"提示", L"确定", L"");
    // No AddText call is made here, yet the text area must hold one child rather than be empty.
    size_t lines = 0;
    Run(box,
        [&]
        {
            lines = Tip(box)->Children().size();
            box.EndDialog(1);
        });
    EXPECT_EQ(lines, 1u);
}

TEST_F(MessageBoxTest, MinimumWidthFollowsTheScale)
{
    SetDpiAwareness(1);
    for (UINT dpi : {96u, 144u, 192u})
    {
        // The hook answers for any window, the owner included. It copies dpi because it stays
        // installed after this pass of the loop, until the next one replaces it.
        SetWindowDpiHook([dpi](HWND) { return dpi; });
        SDlgTipChina box(L"提示", L"确定", L"");
        box.AddText(L"短");
        int width = 0, scale = 0;
        Run(box,
            [&]
            {
                RECT r;
                GetWindowRect(box.m_hWnd, &r);
                width = r.right - r.left;
                scale = box.GetRoot()->GetScale();
                box.EndDialog(1);
            });
        // 96, 144 and 192 dpi give 100, 150 and 200 percent.
        const int percent = static_cast<int>(dpi * 100 / 96);
        EXPECT_EQ(scale, percent);
        // The 7 on each side is scaled first and doubled afterwards, so at 150 percent the
        // rounding of 10.5 counts twice. At 200 percent the width is 640 + 2 * 14 = 668.
        EXPECT_EQ(width, ScaleByPercent(320, percent) + 2 * ScaleByPercent(7, percent)) << dpi;
    }
}

TEST_F(MessageBoxTest, TheMessageBoxServiceShowsTheBox)
{
    TipMessageBox::Install();
    std::wstring title;
    steps.Post(
        [&]
        {
            // MessageBoxW creates the box itself and blocks, so the step queued beforehand has to
            // find it among the live host windows.
            for (SHostWnd* h : SHostWnd::Hosts())
                if (auto* box = dynamic_cast<SDlgTipChina*>(h))
                {
                    title = box->FindChildByName(L"title_name")->GetWindowText();
                    Key(box->m_hWnd, 'N');
                }
        });
    // The box's own result for N is 2, as in ResultsTable; the caller must still get IDNO, which
    // is 7, so the result is translated on the way out.
    EXPECT_EQ(MessageBoxW(owner, L"要继续吗?", L"提示", MB_YESNO), IDNO);
    EXPECT_EQ(title, L"Tip");
    TipMessageBox::Uninstall();
}

TEST_F(MessageBoxTest, ABoxAskedForOffTheUiThreadShowsNoWindow)
{
    std::vector<std::wstring> seen;
    // Set before Install, so that this is the handler TipMessageBox finds in place and falls back
    // to. The previous one is kept and put back at the end, after Uninstall, in reverse order.
    MessageBoxService::Handler before = MessageBoxService::SetHandler(
        [&](const MessageBoxService::Call& c)
        {
            seen.push_back(c.text);
            return IDCANCEL;
        });
    TipMessageBox::Install();
    int answer = 0;
    // join() ends the thread before answer and seen are read, so neither needs a lock.
    std::thread([&] { answer = MessageBoxW(nullptr, L"后台", L"提示", MB_OKCANCEL); }).join();
    EXPECT_EQ(answer, IDCANCEL) << "answered by the handler that was there before";
    EXPECT_EQ(seen, std::vector<std::wstring>{L"后台"});
    TipMessageBox::Uninstall();
    MessageBoxService::SetHandler(before);
}
