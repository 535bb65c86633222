// The AirPlay library stand-in keeps the library's contract: it listens on loopback, calls back
// one connection's operations in order on one thread, refuses by closing, reports every
// admitted connection's end once and nothing after it, and its stop ends every connection.
#include "platform/qvairplay/AirPlayWire.h"
#include "platform/qvairplay/QvAirPlay.h"
#include "tests/support/AirPlaySender.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using TestMedia::AirPlaySender;
using vnsm_test::SimDevices;

namespace
{
// Writes down every callback as one text, with the thread it came on.
class RecordingCallbacks : public IAirPlayServerInterface
{
public:
    // The key comes with a length and is not taken to be terminated. The return value decides the
    // connection: 0 admits the phone, and the refusal test sets 1.
    int OnConnectRequest(int id, const std::uint8_t* key, int keyLength) override
    {
        Add(id, "request " + std::string(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength)));
        return answer;
    }
    void OnNewConnection(int id, const char* name) override { Add(id, std::string("new ") + name); }
    void OnDisconnect(int id) override { Add(id, "disconnect"); }
    void OnVideoFormat(int id, float, float, float width, float height) override
    {
        Add(id, "videoformat " + std::to_string(static_cast<int>(width)) + "x" +
                    std::to_string(static_cast<int>(height)));
    }
    void OnVideoData(int id, const std::uint8_t* data, int length, int, std::int64_t pts) override
    {
        Add(id, "video " + std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)) + " " +
                    std::to_string(pts));
        // Runs after Add has released the lock. A test can therefore hold this thread inside the
        // callback and still use Of or WaitFor, and the video event is already recorded by then.
        if (onVideo)
            onVideo();
    }
    void Unnamed5(std::int32_t) override {}
    void OnAudioFormat(int id, int, int channels, int sampleRate, int type) override
    {
        Add(id, "audioformat " + std::to_string(channels) + " " + std::to_string(sampleRate) + " " +
                    std::to_string(type));
    }
    void OnAudioData(int id, const std::uint8_t* data, int length, std::int64_t pts) override
    {
        Add(id, "audio " + std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)) + " " +
                    std::to_string(pts));
    }
    void OnVolume(int id, int volume) override { Add(id, "volume " + std::to_string(volume)); }
    void Unnamed9(std::int32_t, std::int32_t, std::int32_t) override {}
    void OnImage(int id, const std::uint8_t* data, int length) override
    {
        Add(id, "image " + std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    }
    void Unnamed11(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void Unnamed12(std::int32_t) override {}
    void OnAudioStop(int id) override { Add(id, "audiostop"); }

    // Returns a copy, so the caller can look through it while the connection's thread goes on
    // adding. An id that never called back gives an empty list.
    std::vector<std::string> Of(int id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events[id];
    }
    std::vector<int> Ids()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<int> ids;
        for (const auto& [id, events] : m_events)
            ids.push_back(id);
        return ids;
    }
    // Searches everything recorded so far, so an event that came before the wait still counts and
    // there is no race between sending and waiting. It returns false once the time is up, and the
    // text must match in full, for example "new first".
    bool WaitFor(int id, const std::string& event, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&]
                                  {
                                      const auto& e = m_events[id];
                                      return std::find(e.begin(), e.end(), event) != e.end();
                                  });
    }
    // How many threads called back for the id.
    std::size_t Threads(int id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads[id].size();
    }

    // Atomic because a connection's thread reads it while the test's thread owns the setting. The
    // test that refuses sets it before the start, so the first request already sees it.
    std::atomic<int> answer{0};
    // Has no lock of its own, so set it before a phone connects.
    std::function<void()> onVideo;

private:
    // The event and the thread it came on are stored under one lock. All waiters are woken because
    // each may be waiting for another id or text, and each checks again for itself.
    void Add(int id, std::string event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events[id].push_back(std::move(event));
        m_threads[id].insert(std::this_thread::get_id());
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, std::vector<std::string>> m_events;
    std::map<int, std::set<std::thread::id>> m_threads;
};

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Includes a byte with a leading zero and one of 0xff, so the log shows that each byte is written
// as two hex digits: 010203a4b5ff.
const std::uint8_t kReceiverId[6] = {0x01, 0x02, 0x03, 0xa4, 0xb5, 0xff};

// Ties the server's life to the object that receives its callbacks. The destructor body runs
// before the members are destroyed, so the recorder is still there while the server shuts down.
// SimDevices is declared ahead of this in the tests and so goes after it.
struct Library
{
    Library() : server(Qv_MutilPlayCreate()) { server->SetNotify(&callbacks); }
    ~Library() { Qv_MutilPlayDestory(server); }
    int Start() { return server->StartServer(kReceiverId, "PC receiver", 1920, 1080, 3, 60, 60, 10); }

    RecordingCallbacks callbacks;
    IMutilPlayServer* server;
};

// A phone admitted and named; the stand-in numbers connections from 1.
void Admit(AirPlaySender& phone, const std::string& key, const std::string& name)
{
    ASSERT_TRUE(phone.Connect(TestMedia::AirPlayPort()));
    ASSERT_TRUE(phone.Request(key));
    ASSERT_TRUE(phone.SendName(name));
}
} // namespace

TEST(QvAirPlay, StartListensOnLoopbackAndLogsItsCalls)
{
    SimDevices sim;
    {
        // The inner scope destroys the library before the log is compared, so the list also shows
        // that destroying a stopped server logs no second stop.
        Library library;
        library.server->SetResolution(1280, 720, 60, 60);
        ASSERT_EQ(library.Start(), 0);
        library.server->PostStart();
        EXPECT_GT(TestMedia::AirPlayPort(), 0);
        EXPECT_EQ(library.Start(), 1) << "a second start while running fails";
        library.server->StopServer();
        EXPECT_FALSE(sim.Exists("airplay.port"));
    }
    // The start that failed with 1 is logged as well: calls are written down as they are made,
    // whatever their result.
    EXPECT_EQ(sim.Lines("airplay.log"),
              (std::vector<std::string>{"resolution 1280 720 60 60", "start 010203a4b5ff PC receiver 1920 1080 3 60 60 10",
                                        "poststart", "start 010203a4b5ff PC receiver 1920 1080 3 60 60 10", "stop"}));
}

TEST(QvAirPlay, ForcedStartResultsListenNowhere)
{
    for (const char* forced : {"-1", "7"})
    {
        SCOPED_TRACE(forced);
        SimDevices sim;
        // The file must be there before StartServer, whose result it dictates. No port file may
        // appear after it, neither for -1 nor for 7.
        sim.Write("airplay.start", forced);
        Library library;
        EXPECT_EQ(library.Start(), std::atoi(forced));
        EXPECT_FALSE(sim.Exists("airplay.port"));
    }
}

TEST(QvAirPlay, OneConnectionsCallbacksComeInOrderOnOneThread)
{
    SimDevices sim;
    Library library;
    ASSERT_EQ(library.Start(), 0);
    AirPlaySender phone;
    Admit(phone, "key-1", "Sim iPhone");
    // The payloads are arbitrary bytes that need only arrive unchanged; nothing here decodes them.
    const std::string picture = "h264", sound = "aac", still = "\x89PNG";
    ASSERT_TRUE(phone.SendVideoFormat(1170, 2532));
    // A negative timestamp shows that the sign survives the trip over the connection.
    ASSERT_TRUE(phone.SendVideoData(-5, reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()));
    ASSERT_TRUE(phone.SendAudioFormat(2, 44100, 1));
    ASSERT_TRUE(phone.SendAudioData(1024, reinterpret_cast<const std::uint8_t*>(sound.data()), sound.size()));
    ASSERT_TRUE(phone.SendVolume(75));
    ASSERT_TRUE(phone.SendImage(reinterpret_cast<const std::uint8_t*>(still.data()), still.size()));
    ASSERT_TRUE(phone.SendAudioStop());
    phone.Close();
    // The end is the last callback, so once it is seen the full list can be compared without
    // further waiting.
    ASSERT_TRUE(library.callbacks.WaitFor(1, "disconnect"));
    EXPECT_EQ(library.callbacks.Of(1),
              (std::vector<std::string>{"request key-1", "new Sim iPhone", "videoformat 1170x2532", "video h264 -5",
                                        "audioformat 2 44100 1", "audio aac 1024", "volume 75", "image " + still,
                                        "audiostop", "disconnect"}));
    EXPECT_EQ(library.callbacks.Threads(1), 1u);
    EXPECT_TRUE(sim.WaitForLine("airplay.log", "ended 1"));
}

TEST(QvAirPlay, RefusedPhoneIsClosedAndNeverReported)
{
    SimDevices sim;
    Library library;
    // Set before the start, so no request can be answered with the default 0.
    library.callbacks.answer = 1;
    ASSERT_EQ(library.Start(), 0);
    AirPlaySender phone;
    ASSERT_TRUE(phone.Connect(TestMedia::AirPlayPort()));
    EXPECT_FALSE(phone.Request("unwanted"));
    EXPECT_TRUE(phone.WaitPeerClosed(10000));
    EXPECT_TRUE(sim.WaitForLine("airplay.log", "refused 1"));
    // Stopped before the comparison, so that a late callback would already be in the list. A
    // refused phone must leave only its request there, with no disconnect.
    library.server->StopServer();
    EXPECT_EQ(library.callbacks.Of(1), (std::vector<std::string>{"request unwanted"}));
}

TEST(QvAirPlay, WithoutNotifyEveryPhoneIsRefused)
{
    SimDevices sim;
    // Made without the Library helper, which would register a recorder. With nobody to ask, the
    // request is turned down.
    IMutilPlayServer* server = Qv_MutilPlayCreate();
    ASSERT_EQ(server->StartServer(kReceiverId, "r", 1, 1, 3, 60, 60, 10), 0);
    AirPlaySender phone;
    ASSERT_TRUE(phone.Connect(TestMedia::AirPlayPort()));
    EXPECT_FALSE(phone.Request("k"));
    Qv_MutilPlayDestory(server);
}

TEST(QvAirPlay, RecordsThatBreakTheOrderEndTheConnection)
{
    struct Case
    {
        const char* name;
        std::function<void(AirPlaySender&)> send;
    };
    // Each row breaks the stream after the request was admitted, so an end must be reported for
    // it. The raw rows are four bytes of length and one of type, with the count 5 given because of
    // the NUL bytes: one claims a length of 0, the other 0x7fffffff, and neither sends a body.
    const std::vector<Case> cases = {
        {"media before the name", [](AirPlaySender& p) { p.SendVolume(5); }},
        {"unknown type", [](AirPlaySender& p) { p.SendName("n"), p.SendRecord(42, {}); }},
        {"short format", [](AirPlaySender& p) { p.SendName("n"), p.SendRecord(AirPlayWire::VideoFormat, Bytes("1234")); }},
        {"empty record", [](AirPlaySender& p) { p.SendName("n"), p.SendRaw("\0\0\0\0\x07", 5); }},
        {"length over the cap", [](AirPlaySender& p) { p.SendName("n"), p.SendRaw("\x7f\xff\xff\xff\x04", 5); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SimDevices sim;
        Library library;
        ASSERT_EQ(library.Start(), 0);
        AirPlaySender phone;
        ASSERT_TRUE(phone.Connect(TestMedia::AirPlayPort()));
        ASSERT_TRUE(phone.Request("k"));
        c.send(phone);
        ASSERT_TRUE(library.callbacks.WaitFor(1, "disconnect"));
        EXPECT_TRUE(phone.WaitPeerClosed(10000));
        const auto events = library.callbacks.Of(1);
        // Counted and checked as the last entry, since WaitFor only tells that at least one came.
        EXPECT_EQ(std::count(events.begin(), events.end(), "disconnect"), 1);
        EXPECT_EQ(events.back(), "disconnect");
    }
}

TEST(QvAirPlay, DisconnectReturnsAtOnceThenTheEndIsReportedOnceAndNothingAfter)
{
    SimDevices sim;
    Library library;
    ASSERT_EQ(library.Start(), 0);
    TestMedia::TestEvent inCallback, release;
    // Parks the connection's thread in its first video callback until the test lets go, which
    // gives a fixed moment at which to disconnect.
    library.callbacks.onVideo = [&]
    {
        inCallback.Set();
        release.Wait();
    };
    AirPlaySender phone;
    Admit(phone, "k", "n");
    const std::string data = "x";
    ASSERT_TRUE(phone.SendVideoData(1, reinterpret_cast<const std::uint8_t*>(data.data()), 1));
    // Without this wait the disconnect could come before the callback began, and the test would no
    // longer show that it returns while the thread is busy.
    ASSERT_TRUE(inCallback.Wait());
    // The connection's thread is held inside a callback: the disconnect must not wait for it.
    library.server->Disconnect(1);
    // Repeating the call must not report a second end, and an id that was never given out must
    // pass without effect.
    library.server->Disconnect(1);
    library.server->Disconnect(99);
    // Whatever the phone still sends is not delivered any more.
    phone.SendVideoData(2, reinterpret_cast<const std::uint8_t*>(data.data()), 1);
    // Only now can the thread leave the callback and report the end. Had Disconnect waited for
    // that thread, the test would never have reached this line.
    release.Set();
    ASSERT_TRUE(library.callbacks.WaitFor(1, "disconnect"));
    EXPECT_TRUE(phone.WaitPeerClosed(10000));
    // The stop comes before the comparison, so anything delivered after the end would show up in
    // the list.
    library.server->StopServer();
    EXPECT_EQ(library.callbacks.Of(1), (std::vector<std::string>{"request k", "new n", "video x 1", "disconnect"}));
    EXPECT_TRUE(library.callbacks.Of(99).empty());
}

TEST(QvAirPlay, StopEndsEveryLiveConnectionBeforeItReturns)
{
    SimDevices sim;
    Library library;
    ASSERT_EQ(library.Start(), 0);
    AirPlaySender first, second;
    Admit(first, "a", "first");
    Admit(second, "b", "second");
    // Both names must have been reported before the stop; otherwise it could overtake a phone that
    // is still being admitted.
    ASSERT_TRUE(library.callbacks.WaitFor(1, "new first"));
    ASSERT_TRUE(library.callbacks.WaitFor(2, "new second"));
    library.server->StopServer();
    // Read straight away and without WaitFor, which is the point: the ends must already be
    // recorded when StopServer returns.
    for (int id : {1, 2})
        EXPECT_EQ(library.callbacks.Of(id).back(), "disconnect") << id;
    EXPECT_TRUE(first.WaitPeerClosed(10000));
    EXPECT_TRUE(second.WaitPeerClosed(10000));
    // A stopped receiver starts again.
    ASSERT_EQ(library.Start(), 0);
    AirPlaySender third;
    Admit(third, "c", "third");
    // The numbering goes on over a stop and a new start, so the third phone gets 3 and not 1.
    EXPECT_TRUE(library.callbacks.WaitFor(3, "new third"));
}

TEST(QvAirPlay, SlowStopKnobDelaysTheStop)
{
    SimDevices sim;
    Library library;
    ASSERT_EQ(library.Start(), 0);
    // Written while the server is already running, so the delay has to be looked up no earlier
    // than this.
    sim.Write("airplay.stopdelay", "300");
    const auto start = std::chrono::steady_clock::now();
    library.server->StopServer();
    // Only the lower bound is checked, as a busy machine may take longer. The steady clock is not
    // moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(QvAirPlay, UsbConnectionWithoutCallbacksFails)
{
    UsbIPhoneBase device{};
    std::snprintf(device.bytes, sizeof device.bytes, "00008030-001A");
    // A null callback object must be answered with an error result even though the device is
    // filled in. Only nonzero is asked for, not a certain code.
    EXPECT_NE(Qv_ConnectUsbDevices(&device, nullptr), 0);
}
