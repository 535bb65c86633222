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
    constexpr int kRequests = 2000;
    std::atomic<int> requested{0};
    std::vector<std::string> taken;
    std::thread phone(
        [&]
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::string one;
            while (static_cast<int>(taken.size()) < kRequests && std::chrono::steady_clock::now() < end)
            {
                if (Sim::TakeFile("clipboard.send", one))
                {
                    taken.push_back(one);
                    ++requested;
                }
            }
        });
    for (int i = 0; i < kRequests; ++i)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        sim.Write("clipboard.send", text);
        while (requested.load() <= i && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }
    phone.join();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kRequests));
    for (std::size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], text) << "request " << i;
}
