/*
 * Checks which messages WH_CALLWNDPROC hooks see, in what order, and which hook requests are
 * turned down. Both hooks log to g_calls and pass the call on, so the log shows the order of the
 * chain. The log and the handles are globals because a hook procedure has no context argument, and
 * the log is cleared before each phase.
 */
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::pair<char, UINT>> g_calls;
HHOOK g_first = nullptr, g_second = nullptr;

LRESULT FirstHook(int code, WPARAM w, LPARAM l)
{
    g_calls.push_back({'1', reinterpret_cast<CWPSTRUCT*>(l)->message});
    return CallNextHookEx(g_first, code, w, l);
}
LRESULT SecondHook(int code, WPARAM w, LPARAM l)
{
    const auto* rec = reinterpret_cast<CWPSTRUCT*>(l);
    g_calls.push_back({w ? '2' : 'x', rec->message});
    // Without this call the older FirstHook would not run, since each hook decides whether the
    // next one gets the message.
    return CallNextHookEx(g_second, code, w, l);
}
} // namespace

TEST(WindowsHook, CallWndProcHooksSeeSentMessagesNewestFirst)
{
    g_calls.clear();
    Recorder rec;
    HWND hwnd = MakeWindow(&rec);
    g_first = SetWindowsHookExW(WH_CALLWNDPROC, FirstHook, nullptr, GetCurrentThreadId());
    g_second = SetWindowsHookExW(WH_CALLWNDPROC, SecondHook, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(g_first && g_second);

    SendMessageW(hwnd, WM_USER + 1, 0, 0);
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, UINT>>{{'2', WM_USER + 1}, {'1', WM_USER + 1}}))
        << "posted messages are not seen; the latest hook runs first";

    // A send from another thread reaches the hooks with wParam 0 (not sent by this thread).
    g_calls.clear();
    std::thread sender(
        [&]
        {
            SendMessageW(hwnd, WM_USER + 3, 0, 0);
            // SendMessageW returns only once the message has been handled, so the hooks have
            // logged WM_USER + 3 before this one can end the loop.
            PostMessageW(hwnd, WM_USER + 9, 0, 0); // ends the loop below
        });
    // GetMessageW handles sent messages inside the call while it waits. Without this loop the
    // sender would stay blocked in SendMessageW and join would not return.
    while (GetMessageW(&msg, nullptr, 0, 0) && msg.message != WM_USER + 9)
        DispatchMessageW(&msg);
    sender.join();
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.front(), std::make_pair('x', WM_USER + 3));

    EXPECT_TRUE(UnhookWindowsHookEx(g_second));
    EXPECT_FALSE(UnhookWindowsHookEx(g_second));
    g_calls.clear();
    SendMessageW(hwnd, WM_USER + 4, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, UINT>>{{'1', WM_USER + 4}}));
    UnhookWindowsHookEx(g_first);
    DestroyWindow(hwnd);
}

TEST(WindowsHook, UnsupportedKindsAreRefused)
{
    EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, FirstHook, nullptr, GetCurrentThreadId()), nullptr);
    EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, FirstHook, nullptr, 0), nullptr);
    // A thread id of 0 asks for a hook on all threads.
    EXPECT_EQ(SetWindowsHookExW(WH_CALLWNDPROC, FirstHook, nullptr, 0), nullptr) << "no system-wide hooks";
    EXPECT_EQ(SetWindowsHookExW(WH_CALLWNDPROC, nullptr, nullptr, GetCurrentThreadId()), nullptr);
}
