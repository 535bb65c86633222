// The connection request dialog on the headless kit with the hand-run clock: its countdown ends
// it with IDCANCEL after ten ticks, its width follows the request text around its centre, and
// each way out gives its own result.
#include "windows/dialogs/SDlgConnect.h"

#include "platform/win/MessageBox.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/KitTextHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace SOUI;

namespace
{
class ConnectDialog : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // A modal box of an earlier test ran this thread's outermost loop, which then counted as
        // ended; a dialog's own loop runs inside the program's.
        MessageCore::SetLoopEnded(false);
    }
    // Runs the dialog; `during` runs once it is shown, inside its loop.
    int Run(SDlgConnect& dlg, std::function<void()> during)
    {
        steps.Post(std::move(during));
        return dlg.DoModal(nullptr);
    }
    static RECT Rect(SDlgConnect& dlg)
    {
        RECT rc{};
        GetWindowRect(dlg.m_hWnd, &rc);
        return rc;
    }
    PostedSteps steps;
};
} // namespace

TEST_F(ConnectDialog, TenTicksWithoutAnAnswerCancel)
{
    SDlgConnect dlg(L"Pixel 8");
    std::wstring before, afterFirst, afterNinth;
    bool openAfterNinth = false;
    const int result = Run(dlg,
                           [&]
                           {
                               before = dlg.FindChildByName(L"btn_cancel")->GetWindowText();
                               kit->Advance(1000);
                               afterFirst = dlg.FindChildByName(L"btn_cancel")->GetWindowText();
                               for (int tick = 2; tick <= 9; ++tick)
                                   kit->Advance(1000);
                               afterNinth = dlg.FindChildByName(L"btn_cancel")->GetWindowText();
                               openAfterNinth = !dlg.IsEnded();
                               kit->Advance(1000);
                           });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(before, L"Cancel(10)");
    EXPECT_EQ(afterFirst, L"Cancel(9)");
    EXPECT_EQ(afterNinth, L"Cancel(1)");
    EXPECT_TRUE(openAfterNinth) << "ended before the tenth tick";
    EXPECT_EQ(dlg.GetCountdown(), 0);
}

TEST_F(ConnectDialog, EachWayOutHasItsResult)
{
    struct Case
    {
        const char* what;
        std::function<void(SDlgConnect&)> act;
        int want;
    } cases[] = {
        {"accept", [](SDlgConnect& d) { d.FindChildByName(L"btn_ok")->FireCommand(); }, IDOK},
        {"cancel", [](SDlgConnect& d) { d.FindChildByName(L"btn_cancel")->FireCommand(); }, IDCANCEL},
        {"close button", [](SDlgConnect& d) { d.FindChildByName(L"btn_close")->FireCommand(); }, 8},
        {"closing the window", [](SDlgConnect& d) { PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0); }, 8},
    };
    for (const Case& c : cases)
    {
        SDlgConnect dlg(L"Pixel");
        EXPECT_EQ(Run(dlg, [&] { c.act(dlg); }), c.want) << c.what;
        // The countdown went with the dialog: a late tick changes nothing.
        kit->Advance(20000);
        EXPECT_EQ(dlg.GetCountdown(), SDlgConnect::kCountdownStart) << c.what;
    }
}

TEST_F(ConnectDialog, TheWidthFollowsTheRequestAroundTheCentre)
{
    struct Case
    {
        const wchar_t* name;
        bool wide;
        RECT rc{};
    } cases[] = {{L"A", false}, {L"A phone with a very long name that the owner gave it long ago", true}};
    for (Case& c : cases)
    {
        SDlgConnect dlg(c.name);
        int textWidth = 0;
        std::wstring request;
        Run(dlg,
            [&]
            {
                c.rc = Rect(dlg);
                SWindow* edit = dlg.FindChildByName(L"edit_devicename");
                request = edit->GetWindowText();
                textWidth = CalcTextSize(edit, request).cx;
                dlg.FindChildByName(L"btn_ok")->FireCommand();
            });
        EXPECT_EQ(request, std::wstring(L"[Device: ") + c.name + L"] asks to connect");
        const int width = c.rc.right - c.rc.left;
        if (c.wide)
        {
            EXPECT_GT(textWidth + 80, 360);
            EXPECT_EQ(width, textWidth + 80);
        }
        else
        {
            EXPECT_LT(textWidth, 170);
            EXPECT_EQ(width, 250);
        }
    }
    // Both were built 360 wide at one place: narrowed or widened, they kept its centre.
    EXPECT_NEAR((cases[0].rc.left + cases[0].rc.right) / 2.0, (cases[1].rc.left + cases[1].rc.right) / 2.0, 1.0);
    EXPECT_EQ(cases[0].rc.top, cases[1].rc.top);
}
