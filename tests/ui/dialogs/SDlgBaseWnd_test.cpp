#include "ui/dialogs/SDlgBaseWnd.h"

#include "utility/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class UiThreadIsMain : public ::testing::Environment
{
public:
    void SetUp() override { CMainThreadDispatcher::GetInstance(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiThreadIsMain);

// A window with a map of its own after the kit's steps, recording what reaches that map.
class MapWindow : public SOUI::SDlgBaseWnd
{
public:
    std::vector<UINT> reached;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD id = 0) override
    {
        if (SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id))
            return TRUE;
        if (uMsg == WM_INITDIALOG || uMsg >= WM_USER)
            reached.push_back(uMsg);
        return FALSE;
    }
};

void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}
} // namespace

TEST(SDlgBaseWnd, RoutesTaskMessagesToTheDispatcherAndFlushesOnInitDialog)
{
    CMainThreadDispatcher& dispatcher = CMainThreadDispatcher::GetInstance();
    int ran = 0;
    CMgrMainThreadTask owner;
    owner.PostTask([&](int, int, int) { return ++ran; }, 0, 0, 0, false); // no host yet: queued

    MapWindow host, other;
    ASSERT_TRUE(host.Create(nullptr, L"host"));
    ASSERT_TRUE(other.Create(nullptr, L"other"));
    dispatcher.SetHostWnd(host.m_hWnd);

    EXPECT_EQ(SendMessageW(other.m_hWnd, WM_INITDIALOG, 0, 0), 0);
    Drain();
    EXPECT_EQ(ran, 1) << "WM_INITDIALOG on any kit window delivers the queued tasks to the host";
    EXPECT_EQ(other.reached, std::vector<UINT>{WM_INITDIALOG}) << "and goes on to the window's own map";

    // The task message ends in the kit's step with result 0 on any window of the kit; only the
    // host runs it.
    const int second = owner.PostTask([&](int, int, int) { return ++ran; }, 0, 0, 0, false);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, host.m_hWnd, UM_MAIN_THREAD_TASK, UM_MAIN_THREAD_TASK, PM_REMOVE));
    EXPECT_EQ(SendMessageW(other.m_hWnd, msg.message, msg.wParam, msg.lParam), 0);
    EXPECT_TRUE(owner.HasTask(second)) << "not run through a window that is not the host";
    EXPECT_EQ(SendMessageW(host.m_hWnd, msg.message, msg.wParam, msg.lParam), 0);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(host.reached.empty()) << "the task message never reaches the window's own map";

    dispatcher.SetHostWnd(nullptr);
    HWND hwnd = host.m_hWnd;
    host.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(host.m_hWnd, nullptr);
}

TEST(SDlgBaseWnd, DestroyingTheObjectEndsItsWindow)
{
    HWND hwnd = nullptr;
    {
        MapWindow w;
        hwnd = w.Create();
        ASSERT_TRUE(IsWindow(hwnd));
        PostMessageW(hwnd, WM_USER + 5, 0, 0);
    }
    EXPECT_FALSE(IsWindow(hwnd));
    Drain(); // the message posted to it went with it
}
