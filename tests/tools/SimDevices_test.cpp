// The state folder a test shares with the simulated adb and phone, which poll it for requests.
#include "tests/support/SimDevices.h"

#include "tools/SimDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using vnsm_test::SimDevices;

// The simulated phone takes a request file as soon as it sees it; it must never see a file the
// test is still writing (a clipboard text sent cut short, or empty). The phone polls without a
// pause here, and many requests are made, so that a window between creating and filling the
// file would be hit.
TEST(SimDevices, RequestIsTakenWholeOrNotAtAll)
{
    SimDevices sim;
    const std::string text = "copied on the phone";
    constexpr int kRequests = 200;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<int> requested{0};
    std::atomic<bool> stop{false};
    std::vector<std::string> taken;
    std::thread phone(
        [&]
        {
            std::string one;
            while (!stop && std::chrono::steady_clock::now() < end)
            {
                if (Sim::TakeFile("clipboard.send", one))
                {
                    taken.push_back(one);
                    ++requested;
                }
            }
        });
    for (int written = 0; written < kRequests; ++written)
    {
        sim.Write("clipboard.send", text);
        while (requested.load() <= written && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        if (requested.load() <= written)
            break; // out of time
    }
    stop = true;
    phone.join();
    // Even a slow machine makes a fair number of requests within the time.
    EXPECT_GE(taken.size(), 50u);
    int whole = 0;
    for (const std::string& one : taken)
        whole += one == text;
    EXPECT_EQ(whole, static_cast<int>(taken.size()));
}
