/*
 * Checks SetTimer, KillTimer and the WM_TIMER messages that follow, mostly against a clock moved
 * by hand. The fixture puts MessageClock in manual mode, so what is due depends on Advance alone.
 * A test then either drains its own queue with FireDue or lets a UiThread's loop hand the message
 * to a Recorder's handler. The last test stays outside the fixture because it needs the steady
 * clock.
 */
#include "platform/win/MessageClock.h"
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace
{
class WindowTimer : public ::testing::Test
{
protected:
    void SetUp() override { MessageClock::UseManual(); }
    // Runs even when an ASSERT ends the test early, so a later test that counts on the steady
    // clock does not inherit the manual one.
    void TearDown() override { MessageClock::UseSteady(); }
};

// Handles what is due now; returns the WM_TIMER ids seen, in order.
std::vector<UINT_PTR> FireDue()
{
    std::vector<UINT_PTR> ids;
    MSG msg;
    // PeekMessageW does not wait, and a hand-driven clock stands still meanwhile, so a timer that
    // has just fired is not due again within the same drain.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_TIMER)
            ids.push_back(msg.wParam);
        DispatchMessageW(&msg);
    }
    return ids;
}

int g_procCalls = 0;
void CountingProc(HWND, UINT msg, UINT_PTR, DWORD)
{
    if (msg == WM_TIMER)
        ++g_procCalls;
}
} // namespace

TEST_F(WindowTimer, FiresOnTheHandDrivenClock)
{
    Recorder rec;
    HWND hwnd = MakeWindow(&rec);
    ASSERT_EQ(SetTimer(hwnd, 7, 1000, nullptr), 7u);
    ASSERT_EQ(SetTimer(hwnd, 8, 300, nullptr), 8u);
    struct Step
    {
        std::uint64_t advance;
        std::vector<UINT_PTR> fired;
    };
    // Both timers start at 0. Timer 8 fires at 300, 600, 900 and 1200, timer 7 at 1000. The jump
    // to 6200 finds 8 due since 1500 and 7 since 2000, hence {8, 7}.
    const Step steps[] = {
        {0, {}},    {299, {}},  {1, {8}},       {300, {8}}, {300, {8}},
        {100, {7}}, {200, {8}}, {5000, {8, 7}}, // a long gap fires each timer once, the longest overdue first
        {0, {}},
    };
    for (const Step& s : steps)
    {
        MessageClock::Advance(s.advance);
        EXPECT_EQ(FireDue(), s.fired) << "after advancing " << s.advance;
    }
    ASSERT_TRUE(KillTimer(hwnd, 8));
    EXPECT_FALSE(KillTimer(hwnd, 8));
    // Timer 8 would be due again by now as well, so its absence shows that the kill took effect.
    MessageClock::Advance(1000);
    EXPECT_EQ(FireDue(), (std::vector<UINT_PTR>{7}));

    // Setting an existing timer again restarts its period.
    MessageClock::Advance(900);
    SetTimer(hwnd, 7, 1000, nullptr);
    MessageClock::Advance(900);
    // 1800 ms have passed since timer 7 last fired, but only 900 of the restarted 1000.
    EXPECT_TRUE(FireDue().empty());
    DestroyWindow(hwnd);
    MessageClock::Advance(5000);
    EXPECT_TRUE(FireDue().empty()) << "a window's timers go with it";
}

TEST_F(WindowTimer, TimerProcedureAndThreadTimers)
{
    g_procCalls = 0;
    // Without a window the system picks the id, so both calls may pass 0, and the returned values
    // are the ones to kill.
    const UINT_PTR a = SetTimer(nullptr, 0, 50, CountingProc);
    const UINT_PTR b = SetTimer(nullptr, 0, 50, CountingProc);
    ASSERT_NE(a, 0u);
    EXPECT_NE(a, b);
    MessageClock::Advance(50);
    EXPECT_EQ(FireDue().size(), 2u);
    EXPECT_EQ(g_procCalls, 2);
    EXPECT_TRUE(KillTimer(nullptr, a));
    EXPECT_TRUE(KillTimer(nullptr, b));

    UiThread ui;
    Recorder rec;
    HWND remote = nullptr;
    ui.Run([&] { remote = MakeWindow(&rec); });
    EXPECT_EQ(SetTimer(remote, 1, 50, nullptr), 0u) << "only the owner thread sets a window's timers";
    ui.Run([&] { DestroyWindow(remote); });
}

TEST_F(WindowTimer, AdvancingTheClockWakesAWaitingLoop)
{
    UiThread ui;
    Recorder rec;
    std::promise<void> fired;
    rec.handler = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT&)
    {
        if (msg == WM_TIMER)
        {
            // The kill comes first because a second WM_TIMER would call set_value again, which
            // throws on a promise already satisfied.
            KillTimer(hwnd, 1);
            fired.set_value();
        }
        return false;
    };
    HWND hwnd = nullptr;
    ui.Run(
        [&]
        {
            hwnd = MakeWindow(&rec);
            // The period is far longer than the 10 s wait below, so real time passing cannot make
            // the test succeed.
            SetTimer(hwnd, 1, 60000, nullptr);
        });
    // The loop thread is (or soon will be) blocked in GetMessage; only the clock can wake it.
    MessageClock::Advance(60000);
    EXPECT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
    ui.Run([&] { DestroyWindow(hwnd); });
}

TEST(WindowTimerSteady, FiresOnTheRealClock)
{
    UiThread ui;
    Recorder rec;
    std::promise<std::uint64_t> fired;
    std::uint64_t start = 0;
    rec.handler = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT&)
    {
        if (msg == WM_TIMER)
        {
            KillTimer(hwnd, 3);
            fired.set_value(MessageClock::Now());
        }
        return false;
    };
    HWND hwnd = nullptr;
    ui.Run(
        [&]
        {
            hwnd = MakeWindow(&rec);
            // Read before SetTimer, so the measured span contains the whole 20 ms period and the
            // lower bound below holds.
            start = MessageClock::Now();
            SetTimer(hwnd, 3, 20, nullptr);
            EXPECT_GT(MessageCore::NextTimerDelayMs(), 0);
        });
    auto when = fired.get_future();
    ASSERT_EQ(when.wait_for(10s), std::future_status::ready);
    EXPECT_GE(when.get() - start, 20u);
    ui.Run([&] { DestroyWindow(hwnd); });
}
