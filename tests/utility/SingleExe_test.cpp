/*
 * Checks that a named mutex admits one instance of the program at a time, and that a refused
 * instance brings the first one's window forward. Most of this needs two real processes, so a test
 * forks children that report single bytes through a pipe, and the parent waits for a byte before
 * taking its next step. Parent and children find each other through namespaces set in the
 * environment before the fork. The last test stays in one process and covers the fixed-size packet
 * sent between windows with WM_COPYDATA.
 */
#include "utility/SingleExe.h"

#include "platform/win/Mutex.h"
#include "platform/win/ServiceClock.h"
#include "platform/win/WinError.h"
#include "platform/win/WindowDirectory.h"
#include "utility/CopyDataPacket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const wchar_t* const kClass = L"MainClsVNPhoneMirrorOvs";
const wchar_t* const kTitle = L"Selvarinth Screen Mirroring";

// Names of this test process only, inherited by the children it forks.
class SingleExeTest : public ::testing::Test
{
protected:
    // The process id keeps test programs running side by side apart. Children see the parent's
    // names because the variables are set before they are forked.
    void SetUp() override
    {
        const std::string ns = "vnsm-single-test-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
    }
};

// A child process that runs `body` and reports one byte; the parent reads it (bounded).
class Child
{
public:
    // Runs `body` in the child and ends it with _exit, which skips the destructors and exit
    // handlers copied from the parent. The parent closes its writing end, so a dead child shows up
    // as end of file.
    template <class Fn> explicit Child(Fn body)
    {
        if (::pipe(m_pipe) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::close(m_pipe[0]);
            const int out = m_pipe[1];
            body([out](char c) { return ::write(out, &c, 1) == 1; });
            ::_exit(0);
        }
        ::close(m_pipe[1]);
    }
    ~Child()
    {
        // The check matters because m_pid stays -1 when pipe or fork fails, and kill with -1
        // signals every process the user may signal.
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_pipe[0]);
    }
    // The next byte, or 0 when none came within the bound.
    char Next(int ms = 20000)
    {
        // A child that ended without reporting also gives 0, and at once: poll wakes on the closed
        // pipe and read returns no byte.
        pollfd p{m_pipe[0], POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, ms) == 1 && ::read(m_pipe[0], &c, 1) == 1)
            return c;
        return 0;
    }
    pid_t Pid() const { return m_pid; }

private:
    int m_pipe[2]{-1, -1};
    pid_t m_pid = -1;
};

TEST_F(SingleExeTest, MutexNameIsTakenOnceAndFreedByClosingOrDying)
{
    HANDLE first = CreateMutexW(nullptr, FALSE, L"MUTEX_VNAppleMirrorOvs");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, FALSE, L"MUTEX_VNAppleMirrorOvs");
    // Creating a mutex whose name is taken still yields a valid handle; only the last error tells
    // the two cases apart, so it is read immediately.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    CloseHandle(first);

    // A holder killed outright frees the name too.
    Child holder(
        [](auto report)
        {
            CreateMutexW(nullptr, FALSE, L"MUTEX_VNAppleMirrorOvs");
            report(GetLastError() == ERROR_SUCCESS ? 'y' : 'n');
            for (;;)
                ::pause();
        });
    ASSERT_EQ(holder.Next(), 'y');
    CSingleExe guard(L"MUTEX_VNAppleMirrorOvs", kClass, kTitle);
    // Without this a refused Check would look for a window to raise and wait for it, by default
    // for up to 120000 ms.
    guard.SetActivate(false);
    EXPECT_FALSE(guard.Check());
    ::kill(holder.Pid(), SIGKILL);
    ::waitpid(holder.Pid(), nullptr, 0);
    // waitpid has returned by now, so the holder is gone. The same guard may try again after a
    // refusal.
    EXPECT_TRUE(guard.Check());
    EXPECT_NE(guard.GetMutex(), nullptr);
}

TEST_F(SingleExeTest, SecondProcessIsRefusedUntilTheFirstReleases)
{
    CSingleExe first(L"MUTEX_VNAppleMirrorOvs", kClass, kTitle);
    ASSERT_TRUE(first.Check());
    auto secondCheck = [](auto report)
    {
        CSingleExe second(L"MUTEX_VNAppleMirrorOvs", kClass, kTitle);
        second.SetActivate(false);
        report(second.Check() ? 't' : 'f');
    };
    {
        // The inner scope ends this child before the mutex is released, so the second child meets
        // only the released name.
        Child child(secondCheck);
        EXPECT_EQ(child.Next(), 'f');
    }
    first.Release();
    EXPECT_EQ(first.GetMutex(), nullptr);
    Child child(secondCheck);
    EXPECT_EQ(child.Next(), 't');
}

TEST_F(SingleExeTest, DefaultsAndResetClosesAHeldMutex)
{
    CSingleExe guard;
    EXPECT_TRUE(guard.GetMutexName().empty());
    EXPECT_TRUE(guard.GetActivate());
    EXPECT_EQ(guard.GetWaitTime(), 120000u);
    guard.SetMutexName(L"MUTEX_VNAppleMirrorOvs");
    ASSERT_TRUE(guard.Check());
    guard.Reset();
    EXPECT_EQ(guard.GetMutex(), nullptr);
    // The name is free again: forgetting the handle would have kept it taken.
    CSingleExe other(L"MUTEX_VNAppleMirrorOvs", L"", L"");
    EXPECT_TRUE(other.Check());
}

TEST_F(SingleExeTest, WithoutAWindowTheSecondGivesUpAfterTheWaitTime)
{
    CSingleExe first(L"MUTEX_VNAppleMirrorOvs", kClass, kTitle);
    ASSERT_TRUE(first.Check());
    // No window exists, so the second instance waits its full time. On the virtual clock the tick
    // count moves by exactly 3000, which a real clock could not promise.
    ServiceClock::SetVirtual(true);
    CSingleExe second(L"MUTEX_VNAppleMirrorOvs", kClass, kTitle);
    second.SetWaitTime(3000);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(second.Check());
    EXPECT_EQ(GetTickCount() - start, 3000u);
    // The clock setting belongs to the process, so it is switched back for the tests that follow.
    ServiceClock::SetVirtual(false);
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcW(h, m, w, l);
}

// The first instance's minimised window, covered by another, is found from a second process,
// then restored, shown, made foreground and put on top, by the first process itself.
TEST_F(SingleExeTest, SecondInstanceRaisesTheFirstsMinimisedWindow)
{
    Child first(
        [](auto report)
        {
            CSingleExe guard(L"MUTEX_VNAppleMirrorOvs", kClass, kTitle);
            // Either failure sends 'n', which ends the parent's test at its wait for 'w'.
            if (!guard.Check() || !WindowDirectory::Serve())
            {
                report('n');
                return;
            }
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = kClass;
            RegisterClassW(&wc);
            wc.lpszClassName = L"Other";
            RegisterClassW(&wc);
            HWND main = CreateWindowExW(0, kClass, kTitle, WS_POPUP, 10, 10, 200, 100, nullptr, nullptr,
                                        nullptr, nullptr);
            HWND other = CreateWindowExW(0, L"Other", L"", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr,
                                         nullptr, nullptr);
            // The order builds the hardest starting point: the main window is minimised, and the
            // other one is then shown and takes the foreground.
            ShowWindow(main, SW_SHOW);
            ShowWindow(main, SW_MINIMIZE);
            ShowWindow(other, SW_SHOW);
            SetForegroundWindow(other);
            // GetMessageW blocks while the queue is empty; the 10 ms timer keeps the loop turning
            // so the condition below is checked again.
            SetTimer(main, 1, 10, nullptr);
            report('w');
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            {
                DispatchMessageW(&msg);
                if (!IsIconic(main) && IsWindowVisible(main) && GetForegroundWindow() == main &&
                    GetWindow(other, GW_HWNDFIRST) == main)
                {
                    report('r');
                    return;
                }
            }
        });
    ASSERT_EQ(first.Next(), 'w');
    CSingleExe second(L"MUTEX_VNAppleMirrorOvs", kClass, kTitle);
    second.SetWaitTime(3000);
    // Check stays false even when the window was raised: the second instance must still give way.
    EXPECT_FALSE(second.Check());
    EXPECT_EQ(first.Next(), 'r');
}

TEST(CopyDataPacket, TravelsAs528BytesAndReceiversCheckTheSize)
{
    CopyDataPacket packet;
    packet.command = 5;
    packet.reserved[3] = 9;
    packet.Reset();
    EXPECT_EQ(packet.command, -1);
    EXPECT_EQ(packet.text, nullptr);
    for (auto b : packet.reserved)
        EXPECT_EQ(b, 0);

    EXPECT_FALSE(SendCopyDataPacket(&packet, nullptr, 0));

    // A lambda used as a window procedure cannot capture, so what it saw is passed out through
    // static variables.
    static const CopyDataPacket* seen = nullptr;
    static DWORD seenSize = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT
    {
        if (m != WM_COPYDATA)
            return DefWindowProcW(h, m, w, l);
        auto* block = reinterpret_cast<const COPYDATASTRUCT*>(l);
        seenSize = block->cbData;
        seen = CopyDataPacketFrom(block);
        // The answer given here becomes the sender's result: 1 for the expected command, 0 for
        // another command or a block of the wrong size.
        return seen && seen->command == CD_AD_STATUS ? 1 : 0;
    };
    wc.lpszClassName = L"CopyDataReceiver";
    RegisterClassW(&wc);
    HWND receiver =
        CreateWindowExW(0, L"CopyDataReceiver", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(receiver, nullptr);

    const wchar_t* script = L"onAdStatus(1)";
    packet.command = CD_AD_STATUS;
    packet.text = script;
    EXPECT_TRUE(SendCopyDataPacket(&packet, receiver, 0));
    EXPECT_EQ(seenSize, 528u);
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen->text, script);

    // Any other size is ignored by the receiver.
    EXPECT_FALSE(SendCopyData(&packet, 524, receiver, 0));
    EXPECT_EQ(seenSize, 524u);
    EXPECT_EQ(seen, nullptr);
    packet.command = CD_WEB_SCRIPT;
    // The size is right this time but the command differs, so the false result reflects the
    // receiver's answer, not a failed delivery.
    EXPECT_FALSE(SendCopyDataPacket(&packet, receiver, 0));
    DestroyWindow(receiver);
}
} // namespace
