/*
 * Checks three ways to step into calls: chains of handlers on a window procedure, a message hook
 * for a thread, and a jump written over a function's first bytes. The chain tests attach objects
 * to a window whose own answer is 100; the answer, the handlers' log and the count of messages
 * that got through show together who ran and who decided. The hook tests end with no hook
 * installed, because the hook's state outlives a single test. The patch tests check that the
 * target's bytes are unchanged at the end.
 */
#include "utility/JmpPatch.h"
#include "utility/SubclassWnd.h"
#include "utility/ThreadHook.h"
#include "utility/jHookWndProc.h"

#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
// A window whose own procedure answers WM_USER with 100 and records what reaches it.
struct OwnWindow
{
    Recorder rec;
    HWND hwnd;
    OwnWindow()
    {
        // The window is made with the address of rec, so an OwnWindow must stay where it was
        // built.
        rec.handler = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r)
        {
            r = 100;
            return msg == WM_USER;
        };
        hwnd = MakeWindow(&rec);
    }
    ~OwnWindow() { DestroyWindow(hwnd); }
    size_t Reached() { return rec.From(WM_USER).size(); }
    LONG_PTR Proc() const { return GetWindowLongPtrW(hwnd, GWLP_WNDPROC); }
};

WndMsgHandler Returning(std::int32_t value, std::vector<int>* log = nullptr, int tag = 0)
{
    // value and tag are copied, but log is only a pointer: its vector must live as long as
    // messages can reach the handler.
    return [=](HWND, UINT, WPARAM, LPARAM)
    {
        if (log)
            log->push_back(tag);
        return value;
    };
}
} // namespace

TEST(CjHookWndProc, HandlerResultsDecideTheAnswer)
{
    struct Case
    {
        std::int32_t first, second;
        LRESULT answer;
        bool procRuns;
        std::vector<int> ran;
    };
    // 1 passes the message on, 0 ends the chain at once with the answer 0, and another value is
    // kept as the answer but lets the next handler run. The last handler to run decides: 7 then 1
    // gives the window's own 100, while 7 then 9 gives 9 without calling the window's procedure.
    const Case cases[] = {
        {1, 1, 100, true, {1, 2}}, {0, 1, 0, false, {1}},    {1, 0, 0, false, {1, 2}},
        {7, 1, 100, true, {1, 2}}, {1, 7, 7, false, {1, 2}}, {7, 9, 9, false, {1, 2}},
        {7, 0, 0, false, {1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.second);
        // Declared before the hooks, so the hooks are destroyed first and detach while the window
        // still exists.
        OwnWindow w;
        std::array<CjHookWndProc, 2> hooks; // array order is address order, the chain's order
        std::vector<int> ran;
        ASSERT_EQ(hooks[0].Attach(w.hwnd, Returning(c.first, &ran, 1)), 0);
        ASSERT_EQ(hooks[1].Attach(w.hwnd, Returning(c.second, &ran, 2)), 0);
        EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), c.answer);
        EXPECT_EQ(w.Reached(), c.procRuns ? 1u : 0u);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST(CjHookWndProc, TheLastOneOutRestoresTheWindowsOwnProcedure)
{
    OwnWindow w;
    const LONG_PTR own = w.Proc();
    std::array<CjHookWndProc, 2> hooks;
    ASSERT_EQ(hooks[0].Attach(w.hwnd, Returning(1)), 0);
    // Both objects share this replacement procedure. If the second attach saved what it found, it
    // would save the replacement, and the window's own procedure could not be restored.
    const LONG_PTR shared = w.Proc();
    EXPECT_NE(shared, own);
    ASSERT_EQ(hooks[1].Attach(w.hwnd, Returning(1)), 0);
    EXPECT_EQ(w.Proc(), shared) << "the procedure is saved only once";

    EXPECT_EQ(hooks[0].Attach(w.hwnd, Returning(1)), -1) << "already attached, even to the same window";
    CjHookWndProc spare;
    EXPECT_EQ(spare.Attach(nullptr, Returning(1)), -1);

    hooks[0].Detach();
    EXPECT_EQ(w.Proc(), shared);
    EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), 100);
    hooks[1].Detach();
    EXPECT_EQ(w.Proc(), own);
    EXPECT_EQ(hooks[1].m_hWnd, w.hwnd) << "the object keeps its window handle";
}

TEST(CjHookWndProc, DerivedWndProcAndHandlersThatDetachThemselves)
{
    struct Swallower : CjHookWndProc
    {
        std::int32_t WndProc(HWND, UINT msg, WPARAM, LPARAM) override { return msg == WM_USER ? 0 : 1; }
    };
    OwnWindow w;
    {
        Swallower s;
        EXPECT_EQ(s.AttachSelf(w.hwnd), 0);
        EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), 0);
        EXPECT_EQ(w.Reached(), 0u);
    } // the destructor detaches
    EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), 100);

    // A handler may detach its own object in the middle of a message; the chain goes on safely.
    std::array<CjHookWndProc, 2> hooks;
    std::vector<int> ran;
    hooks[0].Attach(w.hwnd,
                    [&](HWND, UINT, WPARAM, LPARAM)
                    {
                        // The 1 returned after the detach still counts, so the first send goes on
                        // to the second hook and the window; the second send logs only 2.
                        ran.push_back(1);
                        hooks[0].Detach();
                        return 1;
                    });
    hooks[1].Attach(w.hwnd, Returning(1, &ran, 2));
    EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), 100);
    EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), 100);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 2}));
}

TEST(CSubclassWnd, PostHandlersAlwaysRunAndNeverChangeTheAnswer)
{
    struct Case
    {
        std::int32_t pre, post;
        LRESULT answer;
        bool procRuns;
    };
    // A 0 from the first pre handler skips the second and the window's procedure, yet post
    // handlers still run: the pair 0, 5 logs 1, 3, 4 and answers 0. A 0 from a post handler stops
    // only the post handlers after it: 1, 0 logs 1, 2, 3 and still answers 100.
    const Case cases[] = {{1, 1, 100, true}, {0, 5, 0, false}, {7, 0, 100, true}, {1, 0, 100, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pre << "," << c.post);
        OwnWindow w;
        std::array<CSubclassWnd, 2> subs;
        std::vector<int> ran;
        ASSERT_EQ(subs[0].Attach(w.hwnd, Returning(c.pre, &ran, 1), Returning(c.post, &ran, 3)), 0);
        ASSERT_EQ(subs[1].Attach(w.hwnd, Returning(1, &ran, 2), Returning(1, &ran, 4)), 0);
        EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), c.answer);
        EXPECT_EQ(w.Reached(), c.procRuns ? 1u : 0u);
        std::vector<int> want;
        want.push_back(1);
        if (c.pre != 0)
            want.push_back(2);
        want.push_back(3);
        if (c.post != 0)
            want.push_back(4);
        EXPECT_EQ(ran, want);
    }
}

TEST(CSubclassWnd, AttachesAnewAfterEveryoneLeft)
{
    OwnWindow w;
    const LONG_PTR own = w.Proc();
    std::vector<int> ran;
    {
        CSubclassWnd a, b;
        EXPECT_EQ(a.Attach(w.hwnd, Returning(1)), 0);
        EXPECT_EQ(a.Attach(w.hwnd, Returning(1)), -1);
        EXPECT_EQ(b.Attach(w.hwnd, Returning(1), Returning(1)), 0);
        a.Detach();
        // Unlike CjHookWndProc, this class clears its handle on detach.
        EXPECT_EQ(a.m_hWnd, nullptr);
        EXPECT_NE(w.Proc(), own);
    }
    EXPECT_EQ(w.Proc(), own);
    CSubclassWnd again;
    ASSERT_EQ(again.Attach(w.hwnd, Returning(0, &ran, 1)), 0);
    EXPECT_EQ(SendMessageW(w.hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(ThreadHook, HandlersSeeSentMessagesWithTheRecordsFieldsInItsOrder)
{
    OwnWindow w, other;
    std::vector<std::tuple<char, HWND, UINT, WPARAM, LPARAM>> seen;
    auto record = [&](char tag)
    {
        return [&seen, tag](HWND h, UINT m, WPARAM a, LPARAM b)
        {
            seen.emplace_back(tag, h, m, a, b);
            return 1;
        };
    };
    HHOOK hook = SetThreadHook(WH_CALLWNDPROC);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(SetThreadHook(WH_CALLWNDPROC), hook) << "the installed type is kept";
    SetHookMsgHandler(WM_USER, record('m'));
    SetHookWndHandler(w.hwnd, record('w'));

    SendMessageW(w.hwnd, WM_USER, 11, 22);
    SendMessageW(other.hwnd, WM_USER + 1, 0, 0); // neither message nor window has a handler
    ASSERT_EQ(seen.size(), 2u);
    // The hook's record, CWPSTRUCT, lists lParam before wParam, and handlers get the two in that
    // order: the 11 sent as wParam arrives as the last argument, the 22 as the one before. The
    // handler for the message runs before the one for the window.
    EXPECT_EQ(seen[0], std::make_tuple('m', w.hwnd, WM_USER, WPARAM(22), LPARAM(11)));
    EXPECT_EQ(seen[1], std::make_tuple('w', w.hwnd, WM_USER, WPARAM(22), LPARAM(11)));

    RemoveHookMsgHandler(WM_USER);
    RemoveHookMsgHandler(WM_USER + 7); // missing: nothing happens
    seen.clear();
    SendMessageW(w.hwnd, WM_USER, 1, 2);
    EXPECT_EQ(seen.size(), 1u);

    ReleaseThreadHook();
    EXPECT_EQ(GetThreadHookState().hook, nullptr);
    EXPECT_EQ(GetThreadHookState().type, INT_MAX);
    // The window handler was not removed by hand, so only a new hook can show that the release
    // dropped it.
    ASSERT_NE(SetThreadHook(WH_CALLWNDPROC), nullptr);
    seen.clear();
    SendMessageW(w.hwnd, WM_USER, 1, 2);
    EXPECT_TRUE(seen.empty()) << "releasing emptied the tables";
    ReleaseThreadHook();
}

TEST(ThreadHook, LowLevelKeyboardKindCannotBeInstalled)
{
    ASSERT_NE(SetThreadHook(WH_CALLWNDPROC), nullptr);
    // Windows offers this kind only as a global hook, not for one thread. The old hook is removed
    // before the new one is tried, so a failure leaves nothing to release.
    EXPECT_EQ(SetThreadHook(WH_KEYBOARD_LL), nullptr);
    EXPECT_EQ(GetThreadHookState().hook, nullptr) << "the old hook was removed, none replaced it";
    EXPECT_EQ(GetThreadHookState().type, INT_MAX);
}

namespace
{
// noinline keeps a real function to patch, and the empty asm keeps the compiler from treating the
// call as a calculation it may drop or merge.
__attribute__((noinline)) int PatchTarget(int x)
{
    asm volatile("" ::: "memory");
    return x + 1;
}
__attribute__((noinline)) int PatchDetour(int x)
{
    asm volatile("" ::: "memory");
    return x * 100;
}
// The volatile pointer is read afresh for each call, so the compiler cannot assume which function
// it reaches.
int (*volatile g_call)(int) = &PatchTarget;
} // namespace

TEST(JmpPatch, RedirectsAFunctionUntilDestroyed)
{
    auto* target = reinterpret_cast<void*>(&PatchTarget);
    std::uint8_t before[5];
    std::memcpy(before, target, 5);
    {
        JmpPatch patch(target, reinterpret_cast<void*>(&PatchDetour));
        // 0xE9 is the x86 near jump: one byte of opcode and four of signed distance, hence the
        // five saved bytes. The constructor has already written it, without a call to Apply.
        EXPECT_EQ(static_cast<const std::uint8_t*>(target)[0], 0xE9);
        EXPECT_EQ(g_call(3), 300);
        EXPECT_TRUE(patch.Restore());
        EXPECT_EQ(g_call(3), 4);
        EXPECT_TRUE(patch.Apply());
        EXPECT_EQ(g_call(4), 400);
    }
    // The patch was still applied at the end of the block, so the destructor put the old bytes
    // back.
    EXPECT_EQ(g_call(3), 4);
    EXPECT_EQ(std::memcmp(before, target, 5), 0);

    JmpPatch empty(nullptr, reinterpret_cast<void*>(&PatchDetour));
    EXPECT_FALSE(empty.Apply());
}

TEST(JmpPatch, RefusesADetourOutOfJumpRange)
{
    auto* target = reinterpret_cast<std::uint8_t*>(&PatchTarget);
    std::uint8_t before[5];
    std::memcpy(before, target, 5);
    // The distance is 4 GiB, while a signed 32-bit jump reaches only about 2 GiB either way.
    JmpPatch patch(target, target + 0x100000000LL); // never called: only its distance matters
    EXPECT_FALSE(patch.Apply());
    EXPECT_EQ(std::memcmp(before, target, 5), 0);
    EXPECT_EQ(g_call(3), 4);
}
