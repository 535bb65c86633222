#include "windows/MainDlg.h"

#include "platform/win/MessageBox.h"
#include "tests/support/UiThread.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/MainWindowRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
class UiThreadIsMain : public ::testing::Environment
{
public:
    void SetUp() override { CMainThreadDispatcher::GetInstance(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiThreadIsMain);

void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class MainDlg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = MessageBoxService::SetHandler(
            [this](const MessageBoxService::Call& call)
            {
                boxes.push_back(call);
                if (onBox)
                    onBox();
                return IDOK;
            });
    }
    void TearDown() override
    {
        CMainDlg::ReleaseInstance();
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        MessageBoxService::SetHandler(previous);
    }
    MessageBoxService::Handler previous;
    std::vector<MessageBoxService::Call> boxes;
    std::function<void()> onBox;
};
} // namespace

TEST_F(MainDlg, IsCreatedOnceAndHostsTheTaskQueue)
{
    int ran = 0;
    CMgrMainThreadTask owner;
    owner.PostTask([&](int, int, int) { return ++ran; }, 0, 0, 0, false); // before the main window

    CMainDlg* dlg = CMainDlg::GetInstance();
    ASSERT_TRUE(dlg && IsWindow(dlg->m_hWnd));
    EXPECT_EQ(CMainDlg::GetInstance(), dlg);
    EXPECT_EQ(CMainThreadDispatcher::GetInstance().GetHostWnd(), dlg->m_hWnd);
    EXPECT_EQ(MainWindowRef::Get(), dlg->m_hWnd);

    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    Drain();
    EXPECT_EQ(ran, 1);

    // A synchronous task from a worker runs on this thread while the worker waits.
    const DWORD ui = GetCurrentThreadId();
    DWORD ranOn = 0;
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            owner.PostTask(
                [&](int, int, int)
                {
                    ranOn = GetCurrentThreadId();
                    return 0;
                },
                0, 0, 0, true);
            done = true;
            PostThreadMessageW(ui, WM_NULL, 0, 0);
        });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, ui);

    HWND hwnd = dlg->m_hWnd;
    CMainDlg::ReleaseInstance();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(MainWindowRef::Get(), nullptr);
}

TEST_F(MainDlg, AudioFailureNoticeShowsOneBoxAtATime)
{
    HWND main = CMainDlg::GetInstance()->m_hWnd;
    // Posted from an audio thread through the handle the lower layers see.
    std::thread([] { PostMessageW(MainWindowRef::Get(), UM_AUDIO_INIT_FAILED, 0, 0); }).join();
    // While the box is open, more notices arrive and are handled by its loop.
    onBox = [&]
    {
        onBox = nullptr;
        PostMessageW(main, UM_AUDIO_INIT_FAILED, 0, 0);
        Drain();
    };
    Drain();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, main);
    EXPECT_EQ(boxes[0].text, L"音频环境初始化失败,请检测音频输出设备是否正常工作");
    EXPECT_EQ(boxes[0].caption, L"异常");

    PostMessageW(main, UM_AUDIO_INIT_FAILED, 0, 0);
    Drain();
    EXPECT_EQ(boxes.size(), 2u) << "once the box is closed, the next failure shows again";
}
