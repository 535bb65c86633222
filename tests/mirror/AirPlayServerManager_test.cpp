// The receiver over the stand-in library: start results and their PostStart, stops that wait
// for each other, the owner's say on every sender, callbacks routed by id, and the map entry
// gone before its object hears of the end.
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "tests/support/AirPlaySender.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

using vnsm_test::RecordingServerNotify;
using vnsm_test::SimDevices;

namespace
{
using Clock = std::chrono::steady_clock;

// The iOS page: admits by key and hands out connection objects it keeps.
class FakeOwner : public IOS::IAirPlayConnectNotify
{
public:
    bool OnConnectRequest(int id, const std::uint8_t* key, int keyLength) override
    {
        // The key comes with a length and no terminating zero, so the string is cut by that
        // length.
        const std::string k(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength));
        Add("request " + std::to_string(id) + " " + k);
        return k != "refuse";
    }
    IOS::AirPlayPlayManager* OnNewConnection(int id, const std::wstring& name) override
    {
        // The window is in the map before the event a test waits for is recorded.
        IOS::AirPlayPlayManager* object = nullptr;
        if (name != L"nobody")
        {
            // Held only for the map. Add takes the same mutex, which is not recursive, so the
            // event has to be recorded after this block ends.
            std::lock_guard<std::mutex> lock(m_lock);
            auto& slot = m_objects[id];
            // An id that comes again adds a further window and keeps the old one. The windows sit
            // behind unique_ptr, so pointers handed out earlier stay valid when the vector grows.
            slot.push_back(std::make_unique<Window>());
            object = &slot.back()->connection;
        }
        Add("new " + std::to_string(id) + " " + WideToUtf8(name));
        return object;
    }
    void OnDisconnected(int id) override
    {
        // The object has heard of its end first.
        IOS::AirPlayPlayManager* object = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_objects[id].empty())
                object = &m_objects[id].back()->connection;
        }
        // The suffix records an order: it appears only if the object's "stopped" was noted before
        // the owner was told. Of() locks again, so this line too stands outside the block above.
        // With no window for the id the plain text is left, as in "disconnected 3".
        Add("disconnected " + std::to_string(id) + (object && Of(id)->notify.Count("stopped") ? " after stopped" : ""));
    }

    struct Window
    {
        Window() { connection.SetServerNotify(&notify); }
        RecordingServerNotify notify;
        IOS::AirPlayPlayManager connection;
    };
    // The newest object of an id.
    Window* Of(int id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Looking up an id adds an empty list for it, so even this read can change the map and
        // needs the lock.
        return m_objects[id].empty() ? nullptr : m_objects[id].back().get();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    bool WaitFor(const std::string& event)
    {
        return TestMedia::WaitUntil(
            [&]
            {
                auto e = Events();
                return std::find(e.begin(), e.end(), event) != e.end();
            });
    }

private:
    void Add(std::string event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(std::move(event));
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
    std::map<int, std::vector<std::unique_ptr<Window>>> m_objects;
};

int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

const std::uint8_t kData[] = {1, 2, 3};
} // namespace

// A failed start must hand back the forced code unchanged and leave out the poststart: "3" gives
// result 3 and a log of two lines, where a success gives 0 and three lines.
TEST(AirPlayServerManager, StartPassesItsArgumentsAndPostStartsOnlyOnSuccess)
{
    struct Case
    {
        const char* forced; // nullptr: the stand-in starts
        int result;
        int postStarts;
    };
    for (const Case& c : {Case{nullptr, 0, 1}, Case{"-1", -1, 0}, Case{"3", 3, 0}})
    {
        SCOPED_TRACE(c.result);
        SimDevices sim;
        if (c.forced)
            sim.Write("airplay.start", c.forced);
        IOS::AirPlayServerManager receiver;
        receiver.ChangeResolution(1920, 1080, 60, 60);
        EXPECT_EQ(receiver.StartServer("客厅 PC", 1920, 1080, 5), c.result);
        const auto log = sim.Lines("airplay.log");
        ASSERT_EQ(log.size(), 2u + c.postStarts);
        EXPECT_EQ(log[0], "resolution 1920 1080 60 60");
        EXPECT_EQ(log[1].substr(0, 6), "start ");
        // The word "start " fills positions 0 to 5. The twelve characters from 6 to 17 are left
        // out of the comparison, which goes on at 18.
        EXPECT_EQ(log[1].substr(18), " 客厅 PC 1920 1080 3 60 60 10");
        EXPECT_EQ(Count(log, "poststart"), c.postStarts);
    }
}

// A stop is made to take 400 ms. The second StopServerAsync has to wait out the first before it
// begins its own, so the pair of calls takes at least 400 ms and the log ends up with two "stop"
// lines.
TEST(AirPlayServerManager, StopsWaitForTheStopBeforeThem)
{
    SimDevices sim;
    IOS::AirPlayServerManager receiver;
    EXPECT_TRUE(receiver.IsStopFinished(0)) << "no stop yet";
    ASSERT_EQ(receiver.StartServer("PC", 1920, 1080, 5), 0);
    sim.Write("airplay.stopdelay", "400");

    // A second stop waits for the first.
    auto start = Clock::now();
    receiver.StopServerAsync();
    receiver.StopServerAsync();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    // The second stop may still be running when its call returns, so the log is counted only once
    // it has finished.
    EXPECT_TRUE(TestMedia::WaitUntil([&] { return receiver.IsStopFinished(10); }));
    EXPECT_EQ(Count(sim.Lines("airplay.log"), "stop"), 2);

    // A start waits for a running stop, then starts.
    start = Clock::now();
    receiver.StopServerAsync();
    EXPECT_EQ(receiver.StartServer("PC", 1920, 1080, 5), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_TRUE(receiver.IsStopFinished(0));
    // A port above zero shows that the receiver listens again, so the stop that was waited for did
    // not take the new start down with it.
    EXPECT_GT(TestMedia::AirPlayPort(), 0);
    ::unlink(sim.PathOf("airplay.stopdelay").c_str());
}

TEST(AirPlayServerManager, CallbacksWithoutOwnerOrEntryDoNothing)
{
    SimDevices sim;
    IOS::AirPlayServerManager receiver;
    const std::uint8_t key[] = {'k'};
    // 1 refuses and 0 admits, the reverse of the bool that the owner returns. The calls after it
    // find neither an owner nor an entry for id 1 and have to return quietly.
    EXPECT_EQ(receiver.OnConnectRequest(1, key, 1), 1) << "no owner refuses";
    receiver.OnNewConnection(1, "n");
    receiver.OnVideoFormat(1, 0, 0, 160, 96);
    receiver.OnVideoData(1, kData, 3, 0, 0);
    receiver.OnAudioFormat(1, 16, 2, 44100, 1);
    receiver.OnAudioData(1, kData, 3, 0);
    receiver.OnVolume(1, 50);
    receiver.OnImage(1, kData, 3);
    receiver.OnAudioStop(1);
    receiver.OnDisconnect(1);

    FakeOwner owner;
    receiver.SetConnectNotify(&owner);
    EXPECT_EQ(receiver.OnConnectRequest(2, key, 1), 0);
    const std::uint8_t refuse[] = {'r', 'e', 'f', 'u', 's', 'e'};
    EXPECT_EQ(receiver.OnConnectRequest(3, refuse, 6), 1);
    receiver.OnVideoData(4, kData, 3, 0, 0);
    receiver.OnDisconnect(4);
    // Id 4 has no entry: its picture data is dropped without a trace, but its disconnect still
    // goes on to the owner.
    EXPECT_EQ(owner.Events(), (std::vector<std::string>{"request 2 k", "request 3 refuse", "disconnected 4"}));
}

TEST(AirPlayServerManager, SameIdAgainReplacesTheEntry)
{
    SimDevices sim;
    IOS::AirPlayServerManager receiver;
    FakeOwner owner;
    receiver.SetConnectNotify(&owner);
    receiver.OnNewConnection(5, "first");
    FakeOwner::Window* first = owner.Of(5);
    receiver.OnNewConnection(5, "second");
    FakeOwner::Window* second = owner.Of(5);
    ASSERT_NE(first, second);
    receiver.OnVolume(5, 40);
    receiver.OnDisconnect(5);
    // The replaced object hears nothing more, not even its end, so it keeps "started" alone. The
    // volume and the disconnect for id 5 both reach the newer one.
    EXPECT_EQ(first->notify.Events(), (std::vector<std::string>{"started"}));
    EXPECT_EQ(second->notify.Events(),
              (std::vector<std::string>{"started", "volume:40", "error:msg:mirror", "stopped"}));
    // The receiver no longer leads to either object, so both are ended by hand. The first has had
    // no disconnect yet and would otherwise wait out the bound.
    for (auto* w : {first, second})
    {
        w->connection.Stop();
        w->connection.OnDisconnect();
        w->connection.WaitStop();
    }
}

// The ids count requests from 1, refused ones included: the phones here are 1, 2 (refused), 3
// (dropped), 4 and 5. A phone added in the middle shifts the ids awaited after it.
TEST(AirPlayServerManager, PhonesThroughTheLibraryAreServedRefusedOrDropped)
{
    SimDevices sim;
    IOS::AirPlayServerManager receiver;
    FakeOwner owner;
    receiver.SetConnectNotify(&owner);
    ASSERT_EQ(receiver.StartServer("PC", 1920, 1080, 5), 0);
    const int port = TestMedia::AirPlayPort();

    // Admitted, with a name in UTF-8; the phone ends it.
    TestMedia::AirPlaySender phone;
    ASSERT_TRUE(phone.Connect(port));
    ASSERT_TRUE(phone.Request("key-1"));
    ASSERT_TRUE(phone.SendName("张的 iPhone"));
    ASSERT_TRUE(phone.SendVolume(30));
    ASSERT_TRUE(owner.WaitFor("new 1 张的 iPhone"));
    FakeOwner::Window* window = owner.Of(1);
    // Callbacks come in while the test runs on. Waiting for the volume before the phone closes
    // fixes the order of the events compared below.
    ASSERT_TRUE(window->notify.WaitFor("volume:30"));
    phone.Close();
    ASSERT_TRUE(owner.WaitFor("disconnected 1 after stopped"));
    EXPECT_EQ(window->notify.Events(),
              (std::vector<std::string>{"started", "volume:30", "error:msg:mirror", "stopped"}));
    window->connection.Stop();
    window->connection.WaitStop();

    // Refused by the owner: the socket closes.
    TestMedia::AirPlaySender refused;
    ASSERT_TRUE(refused.Connect(port));
    EXPECT_FALSE(refused.Request("refuse"));

    // No object from the owner: the library is told to drop it.
    TestMedia::AirPlaySender dropped;
    ASSERT_TRUE(dropped.Connect(port));
    ASSERT_TRUE(dropped.Request("key-3"));
    // This name makes the fake owner return no object, so the end is reported as "disconnected 3"
    // without the suffix.
    ASSERT_TRUE(dropped.SendName("nobody"));
    ASSERT_TRUE(owner.WaitFor("disconnected 3"));
    EXPECT_TRUE(dropped.WaitPeerClosed(10000));

    // The window ends it: no error, and the wait ends with the library's report.
    TestMedia::AirPlaySender stopped;
    ASSERT_TRUE(stopped.Connect(port));
    ASSERT_TRUE(stopped.Request("key-4"));
    ASSERT_TRUE(stopped.SendName("window"));
    ASSERT_TRUE(owner.WaitFor("new 4 window"));
    window = owner.Of(4);
    // "new 4 window" is recorded before the owner returns the object, so Init may still be to
    // come. A Stop before Init starts nothing, hence the wait for "started".
    ASSERT_TRUE(window->notify.WaitFor("started"));
    const auto start = Clock::now();
    window->connection.Stop();
    window->connection.WaitStop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "ended by the disconnect, not the bound";
    EXPECT_EQ(window->notify.Events(), (std::vector<std::string>{"started", "stopped"}));
    EXPECT_TRUE(owner.WaitFor("disconnected 4 after stopped"));
    EXPECT_TRUE(stopped.WaitPeerClosed(10000));

    // A live phone when the receiver stops.
    TestMedia::AirPlaySender live;
    ASSERT_TRUE(live.Connect(port));
    ASSERT_TRUE(live.Request("key-5"));
    ASSERT_TRUE(live.SendName("live"));
    ASSERT_TRUE(owner.WaitFor("new 5 live"));
    // Nobody asked this object to stop, so an end caused by the receiver looks to it like the
    // phone's: the error event comes before "stopped".
    receiver.StopServerAsync();
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return receiver.IsStopFinished(10); }));
    EXPECT_TRUE(owner.WaitFor("disconnected 5 after stopped"));
    window = owner.Of(5);
    window->connection.Stop();
    window->connection.WaitStop();
    EXPECT_EQ(window->notify.Events(), (std::vector<std::string>{"started", "error:msg:mirror", "stopped"}));
}
