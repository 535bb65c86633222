/*
 * Drives the process-wide modal dialog stack with fake dialogs on real windows and checks three
 * things: closing order, owner enabling and the choice of a top parent. Pushing a dialog disables
 * the owner windows, and the last one leaving enables them again. A fake dialog's close calls back
 * into the stack to remove itself, so removing an older dialog re-enters the stack while it is
 * still unwinding. All tests share the one stack, which the fixture resets on both sides of each
 * test.
 */
#include "ui/dialogs/CModalDlgStack.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
HWND MakeWindow(bool visible = true)
{
    // The static initialiser registers the class once per process, because registering the same
    // name again fails.
    static const bool registered = []
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"StackTestWindow";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    HWND h = CreateWindowExW(0, L"StackTestWindow", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    if (visible)
        ShowWindow(h, SW_SHOWNOACTIVATE);
    return h;
}

// A dialog as the stack sees it: closing it removes it, as the modal base's end does.
struct FakeDlg : IDlgRecall
{
    // A dialog given a log adds itself on each close, so dialogs sharing one log record the order
    // in which the stack closed them.
    explicit FakeDlg(std::vector<FakeDlg*>* closed = nullptr) : hwnd(MakeWindow()), closedLog(closed) {}
    ~FakeDlg() override { DestroyWindow(hwnd); }
    int CloseDlg() override
    {
        ++closes;
        if (closedLog)
            closedLog->push_back(this);
        CModalDlgStack::GetInstance().Remove(this);
        return 100;
    }
    HWND GetHwnd() override { return hwnd; }
    HWND hwnd;
    int closes = 0;
    std::vector<FakeDlg*>* closedLog;
};

class ModalStack : public ::testing::Test
{
protected:
    void SetUp() override { stack.Reset(); }
    void TearDown() override { stack.Reset(); }
    CModalDlgStack& stack = CModalDlgStack::GetInstance();
};
} // namespace

TEST_F(ModalStack, OwnersStayDisabledWhileAnyDialogIsOpenAndNewerDialogsCloseWithTheOlder)
{
    HWND main = MakeWindow(), mirror = MakeWindow();
    stack.AddOwner(main, true);
    stack.AddOwner(mirror, false);
    // The owner added last is listed first, although the two were added with different flags.
    EXPECT_EQ(stack.GetOwners(), (std::vector<HWND>{mirror, main}));
    std::vector<FakeDlg*> closed;
    FakeDlg a(&closed), b(&closed), c(&closed);
    EXPECT_EQ(stack.Push(&a), 101);
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_FALSE(IsWindowEnabled(mirror));
    stack.Push(&b);
    stack.Push(&c);
    EXPECT_EQ(stack.Count(), 3);

    // The oldest ends: the newer ones are closed newest first, then the owners come back.
    EXPECT_EQ(stack.Remove(&a), 100);
    // The dialog passed to Remove is not in the log: the stack closes those above it but does not
    // call CloseDlg on the one that is ending.
    EXPECT_EQ(closed, (std::vector<FakeDlg*>{&c, &b}));
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_TRUE(IsWindowEnabled(mirror));

    // Ending a dialog no longer on the stack changes nothing.
    stack.Push(&b);
    EXPECT_EQ(stack.Remove(&a), 100);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_FALSE(IsWindowEnabled(main));
    // Mode 1 keeps the newer ones; other modes remove nothing.
    stack.Push(&c);
    stack.RemoveWithMode(&b, 2);
    EXPECT_EQ(stack.Count(), 2);
    stack.RemoveWithMode(&b, 1);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_TRUE(stack.Contains(&c));
    EXPECT_EQ(c.closes, 1) << "kept, not closed again";
    // CloseAll returns 101 when it had a dialog to close and 100 on an empty stack, as the second
    // call shows.
    EXPECT_EQ(stack.CloseAll(), 101);
    EXPECT_EQ(stack.CloseAll(), 100);
    EXPECT_TRUE(IsWindowEnabled(main));
    DestroyWindow(main);
    DestroyWindow(mirror);
}

TEST_F(ModalStack, OwnersAreListedOnceAndTakeTheStackState)
{
    HWND early = MakeWindow(), late = MakeWindow();
    stack.AddOwner(early, true);
    stack.AddOwner(early, true);
    EXPECT_EQ(stack.GetOwners().size(), 1u);
    EXPECT_TRUE(IsWindowEnabled(early)) << "no dialog open";
    FakeDlg dlg;
    stack.Push(&dlg);
    stack.AddOwner(late, true);
    EXPECT_FALSE(IsWindowEnabled(late)) << "added while a dialog is open";
    // Dropping an owner enables it at once, even though the dialog is still open, so a window that
    // leaves the list is not left disabled.
    stack.RemoveOwner(late);
    EXPECT_TRUE(IsWindowEnabled(late));
    EXPECT_EQ(stack.GetOwners(), std::vector<HWND>{early});
    stack.RemoveOwner(late); // not listed: nothing
    EXPECT_EQ(stack.GetOwners().size(), 1u);
    stack.Remove(&dlg);
    DestroyWindow(early);
    DestroyWindow(late);
}

TEST_F(ModalStack, TopParentTable)
{
    HWND main = MakeWindow(), mirror = MakeWindow(), other = MakeWindow();
    FakeDlg dlg;
    struct Case
    {
        const char* what;
        bool dialogOpen, dialogShown, mainSet, mainMinimised, mirrorShown;
        HWND want;
    } cases[] = {
        {"an open visible dialog first", true, true, true, false, true, dlg.hwnd},
        {"a hidden dialog is skipped for the main window", true, false, true, false, true, main},
        {"the main window minimised: the newest shown owner", false, false, true, true, true, mirror},
        {"no main window set: the newest owner", false, false, false, false, true, mirror},
        {"nothing usable: the desktop", false, false, true, true, false, GetDesktopWindow()},
    };
    for (const Case& c : cases)
    {
        // Reset must also forget the main window. The fourth case follows one that set it and
        // shows that window again, so a leftover would be returned instead of the mirror.
        stack.Reset();
        stack.AddOwner(other, true);
        stack.AddOwner(mirror, true);
        // This older owner is hidden in every case, so the answer can be the mirror but never this
        // window.
        ShowWindow(other, SW_HIDE);
        if (c.mainSet)
            stack.SetMainWnd(main);
        ShowWindow(main, c.mainMinimised ? SW_MINIMIZE : SW_SHOWNOACTIVATE);
        ShowWindow(mirror, c.mirrorShown ? SW_SHOWNOACTIVATE : SW_HIDE);
        ShowWindow(dlg.hwnd, c.dialogShown ? SW_SHOWNOACTIVATE : SW_HIDE);
        if (c.dialogOpen)
            stack.Push(&dlg);
        EXPECT_EQ(stack.GetTopParent(), c.want) << c.what;
        // Removing a dialog that was not pushed is harmless, so the cases without an open dialog
        // share this line.
        stack.Remove(&dlg);
    }
    DestroyWindow(main);
    DestroyWindow(mirror);
    DestroyWindow(other);
}
