// Connection objects owned and deleted by their windows while phones on the stand-in library
// keep calling: the page closes windows as real ones do (Stop, WaitStop, delete on a thread of
// the window's) in each state of a connection, and the receiver must never reach an object
// after its WaitStop or destructor has returned. Run under ASan, a freed object is a failure.
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "tests/support/AirPlaySender.h"
#include "tests/support/GatedPacketSink.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// What a mirror window holds for one phone; the connection goes first when it is deleted.
struct Window
{
    Window()
    {
        connection.SetServerNotify(&notify);
        connection.VideoStream().AddSink(&video);
        connection.AudioStream().AddSink(&audio);
    }
    vnsm_test::RecordingServerNotify notify;
    TestMedia::GatedPacketSink video, audio;
    IOS::AirPlayPlayManager connection;
};

// The iOS page: owns one window per admitted phone and deletes it when the window closes.
class Page : public IOS::IAirPlayConnectNotify
{
public:
    ~Page()
    {
        for (auto& closer : m_closers)
            closer.join();
        for (auto& [id, window] : m_windows)
        {
            window->connection.Stop();
            window->connection.WaitStop();
        }
    }

    // Runs on each new window before its object is handed to the receiver.
    void OnNewWindow(std::function<void(int id, Window&)> prepare)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_prepare = std::move(prepare);
    }

    bool OnConnectRequest(int id, const std::uint8_t* key, int keyLength) override
    {
        const std::string k(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength));
        if (k == "decide")
        {
            Add("deciding " + std::to_string(id));
            m_decided.Wait(60000);
        }
        return true;
    }
    IOS::AirPlayPlayManager* OnNewConnection(int id, const std::wstring&) override
    {
        auto window = std::make_unique<Window>();
        std::function<void(int, Window&)> prepare;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            prepare = m_prepare;
        }
        if (prepare)
            prepare(id, *window);
        IOS::AirPlayPlayManager* object = &window->connection;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_windows[id] = std::move(window);
        }
        Add("new " + std::to_string(id));
        return object;
    }
    void OnDisconnected(int id) override { Add("disconnected " + std::to_string(id)); }

    // The user has answered the phone that waits for a decision.
    void Decide() { m_decided.Set(); }

    Window* Of(int id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_windows.find(id);
        return it == m_windows.end() ? nullptr : it->second.get();
    }

    // Closes a window on a thread of its own and deletes it; "deleted <id>" once it is gone.
    // Without the stop the window is deleted outright.
    void Close(int id, bool stopFirst = true)
    {
        std::unique_ptr<Window> window;
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_windows.find(id);
        if (it == m_windows.end())
            return;
        window = std::move(it->second);
        m_windows.erase(it);
        m_closers.emplace_back(
            [this, id, stopFirst, w = std::move(window)]() mutable
            {
                if (stopFirst)
                {
                    w->connection.Stop();
                    w->connection.WaitStop();
                }
                w.reset();
                Add("deleted " + std::to_string(id));
            });
    }

    bool WaitFor(const std::string& event, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return std::count(m_events.begin(), m_events.end(), event) > 0; });
    }

private:
    void Add(std::string event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::map<int, std::unique_ptr<Window>> m_windows;
    std::vector<std::thread> m_closers;
    std::function<void(int, Window&)> m_prepare;
    TestMedia::TestEvent m_decided;
};

class AirPlayConnectionLifetime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_receiver.SetConnectNotify(&m_page);
        ASSERT_EQ(m_receiver.StartServer("PC", 1920, 1080, 5), 0);
        m_port = TestMedia::AirPlayPort();
        ASSERT_GT(m_port, 0);
    }
    void TearDown() override
    {
        // The library's threads are done with the page before it goes.
        m_receiver.StopServerAsync();
        EXPECT_TRUE(TestMedia::WaitUntil([&] { return m_receiver.IsStopFinished(10); }));
    }

    // A phone admitted and named; its window exists once this returns true.
    bool Admit(TestMedia::AirPlaySender& phone, int id, const std::string& key = "key")
    {
        return phone.Connect(m_port) && phone.Request(key) && phone.SendName("iPhone") &&
               m_page.WaitFor("new " + std::to_string(id));
    }

    vnsm_test::SimDevices m_sim;
    IOS::AirPlayServerManager m_receiver;
    Page m_page;
    int m_port = 0;
};

const std::uint8_t kNal[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
const std::uint8_t kPcm[64] = {};
} // namespace

// The window is closed the moment it is made, before the receiver initialises its object: the
// stop must still end the phone's connection, and the window closes on its OnStopped.
TEST_F(AirPlayConnectionLifetime, AStopBeforeInitEndsTheConnection)
{
    m_page.OnNewWindow(
        [this](int id, Window& w)
        {
            w.notify.onEvent = [this, id](const std::string& event)
            {
                if (event == "stopped")
                    m_page.Close(id);
            };
            w.connection.Stop();
        });
    TestMedia::AirPlaySender phone;
    ASSERT_TRUE(Admit(phone, 1));
    EXPECT_TRUE(phone.WaitPeerClosed(10000)) << "the stop asked before Init was lost";
    EXPECT_TRUE(m_page.WaitFor("deleted 1"));
    EXPECT_TRUE(m_page.WaitFor("disconnected 1"));
}

// Windows closed, the proper way, while their phones stream, and while another phone waits for
// the user's decision.
TEST_F(AirPlayConnectionLifetime, WindowsClosedWhileTheirPhonesStream)
{
    TestMedia::AirPlaySender streaming;
    ASSERT_TRUE(Admit(streaming, 1));
    ASSERT_TRUE(streaming.SendVideoFormat(160, 96));
    ASSERT_TRUE(streaming.SendAudioFormat(2, 44100, 5));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(streaming.SendVideoData(i, kNal, sizeof kNal));
        ASSERT_TRUE(streaming.SendAudioData(i, kPcm, sizeof kPcm));
    }
    ASSERT_TRUE(m_page.Of(1)->video.WaitPackets(3));

    // A second phone waits for the user while the first window closes.
    TestMedia::AirPlaySender deciding;
    ASSERT_TRUE(deciding.Connect(m_port));
    std::thread request([&] { EXPECT_TRUE(deciding.Request("decide")); });
    ASSERT_TRUE(m_page.WaitFor("deciding 2"));
    m_page.Close(1);
    EXPECT_TRUE(m_page.WaitFor("deleted 1"));
    EXPECT_TRUE(streaming.WaitPeerClosed(10000));
    EXPECT_TRUE(m_page.WaitFor("disconnected 1"));
    // What the first phone still sends reaches nobody.
    streaming.SendVolume(10);
    streaming.SendVideoData(9, kNal, sizeof kNal);

    m_page.Decide();
    request.join();
    ASSERT_TRUE(deciding.SendName("second"));
    ASSERT_TRUE(m_page.WaitFor("new 2"));
    ASSERT_TRUE(deciding.SendVolume(20));
    ASSERT_TRUE(m_page.Of(2)->notify.WaitFor("volume:20"));
    m_page.Close(2);
    EXPECT_TRUE(m_page.WaitFor("deleted 2"));
    EXPECT_TRUE(m_page.WaitFor("disconnected 2"));
}

// A window deleted without its stop: the object leaves the receiver and the phone is let go,
// so what the phone sends next reaches no freed object.
TEST_F(AirPlayConnectionLifetime, AWindowDeletedWithoutItsStopLeavesTheReceiver)
{
    TestMedia::AirPlaySender phone;
    ASSERT_TRUE(Admit(phone, 1));
    ASSERT_TRUE(phone.SendVolume(30));
    ASSERT_TRUE(m_page.Of(1)->notify.WaitFor("volume:30"));
    m_page.Close(1, false);
    ASSERT_TRUE(m_page.WaitFor("deleted 1"));
    phone.SendVolume(40);
    phone.SendImage(kNal, sizeof kNal);
    EXPECT_TRUE(phone.WaitPeerClosed(10000)) << "the phone streams into nothing";
    EXPECT_TRUE(m_page.WaitFor("disconnected 1"));
}

// The library's thread is inside the window's notification for longer than the stop waits for
// the disconnect report: WaitStop must not return, nor the window go, until it has come out.
TEST_F(AirPlayConnectionLifetime, ACallbackLongerThanTheStopsBoundKeepsTheWindow)
{
    TestMedia::TestEvent inside, release;
    m_page.OnNewWindow(
        [&](int, Window& w)
        {
            w.notify.onEvent = [&](const std::string& event)
            {
                if (event != "volume:7")
                    return;
                inside.Set();
                release.Wait(120000);
            };
        });
    TestMedia::AirPlaySender phone;
    ASSERT_TRUE(Admit(phone, 1));
    ASSERT_TRUE(phone.SendVolume(7));
    ASSERT_TRUE(inside.Wait());
    m_page.Close(1);
    // Nothing can end the wait but the callback's return.
    EXPECT_FALSE(m_page.WaitFor("deleted 1", IOS::AirPlayPlayManager::kDisconnectWaitMs + 2000))
        << "the window went while the library was inside it";
    release.Set();
    EXPECT_TRUE(m_page.WaitFor("deleted 1"));
    EXPECT_TRUE(phone.WaitPeerClosed(10000));
    EXPECT_TRUE(m_page.WaitFor("disconnected 1"));
}
