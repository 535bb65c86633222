// The Wi-Fi mirror server against phones played by the test over loopback, each test in a network
// of its own: the handshake byte for byte, its failures, its deadlines, a flood of idle
// connections, slow phones, a stop in any state, windows closed in any state, its passes while
// it waits, its passes at the descriptor limit, requests that must wake it, and the announcement
// as a browser we did not write sees it.
#include "mirror/android/WifiIdentification.h"
#include "mirror/android/WifiServerManager.h"
#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/DebugLines.h"
#include "tests/support/FullDescriptorTable.h"
#include "tests/support/LoopbackNetworkTest.h"
#include "tests/support/RecordingConnectNotify.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestEvent.h"
#include "tests/support/WifiServerRig.h"
#include "utility/NetAdapter.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Android::WifiServerManager;
using vnsm_test::RecordingConnectNotify;

namespace
{
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

// This process's threads.
int Threads()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task"))
    {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// Connections waiting in the accept queue of the socket listening on `port` (this network's
// TCP table shows it for a listening socket).
int AcceptQueueLength(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char local[64], remote[64], state[8];
    unsigned tx = 0, rx = 0;
    while (std::getline(table, line))
    {
        if (std::sscanf(line.c_str(), "%*d: %63s %63s %7s %x:%x", local, remote, state, &tx, &rx) == 5 &&
            std::string(state) == "0A")
        {
            const std::string address = local;
            const unsigned localPort = std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
            if (localPort == port)
                return static_cast<int>(rx);
        }
    }
    return -1;
}

// The server's end of a connection the test made: the descriptor of this process whose local
// and peer addresses are those of `own` the other way round.
CTcpSocket ServerEnd(CTcpSocket own)
{
    const sockaddr_in local = own.GetLocalAddr();
    const sockaddr_in peer = own.GetPeerAddr();
    auto same = [](const sockaddr_in& a, const sockaddr_in& b)
    { return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port; };
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                fds.push_back(std::atoi(entry->d_name));
        ::closedir(dir);
    }
    for (const int fd : fds)
    {
        sockaddr_in a{}, b{};
        socklen_t la = sizeof a, lb = sizeof b;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) == 0 && a.sin_family == AF_INET &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) == 0 && same(a, peer) && same(b, local))
            return CTcpSocket(fd);
    }
    return {};
}

// A phone played by the test, on its own loopback address.
class TestPhone
{
public:
    TestPhone(const char* address, uint16_t port) : m_address(address), m_port(port)
    {
        m_handshake = Connect();
    }
    ~TestPhone()
    {
        for (CTcpSocket* s : {&m_handshake, &m_video, &m_audio})
            if (s->IsValid())
                s->Close();
    }

    // Another connection from the same address.
    CTcpSocket Connect() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_address, &own.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        {
            ::close(fd);
            return {};
        }
        return CTcpSocket(fd);
    }

    bool Send(const std::string& bytes) { return Send(m_handshake, bytes); }
    static bool Send(CTcpSocket& s, const std::string& bytes)
    {
        return s.SendAll(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    static std::string Identification()
    {
        return std::string(Android::kWifiIdentification, Android::kWifiIdentificationLength) + "\x01\x02";
    }
    static std::string NameBlock(const std::string& name)
    {
        std::string block = name;
        block.resize(Android::kWifiNameBlock, '\0');
        return block;
    }
    bool Identify(const std::string& name) { return Send(Identification()) && Send(NameBlock(name)); }

    // The settings message as it came: length byte and text; empty when none came.
    std::string ReadSettings(int ms = 10000)
    {
        unsigned char length = 0;
        if (m_handshake.RecvAll(&length, 1, ms) != 1)
            return {};
        std::string text(length, '\0');
        if (length && m_handshake.RecvAll(text.data(), length, 10000) != length)
            return {};
        return std::string(1, static_cast<char>(length)) + text;
    }
    // The user accepts the phone. The server attaches itself to the object just after the page
    // made it, so an accept may come before it can be passed on: the user clicks again until
    // the settings come (a repeated accept is ignored).
    std::string AcceptAndReadSettings(Android::AndroidPlayManager* object)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            object->AcceptConnect();
            std::string settings = ReadSettings(20);
            if (!settings.empty())
                return settings;
        }
        return {};
    }
    // Whether the PC has closed `s` (within the bound).
    static bool ClosedByPc(CTcpSocket& s, int ms = 10000)
    {
        char byte;
        return s.RecvAll(&byte, 1, ms) < 0;
    }
    bool ClosedByPc(int ms = 10000) { return ClosedByPc(m_handshake, ms); }
    // Sends nothing for `ms` unless the PC closes first: whether nothing arrived.
    bool NothingArrives(int ms)
    {
        char byte;
        return m_handshake.RecvAll(&byte, 1, ms) == 0;
    }

    // After the acknowledgement: the video and the audio connection with their headers.
    bool OpenMedia()
    {
        m_video = Connect();
        const auto video = AndroidDevice::AppVideoHeader(160, 96);
        if (!m_video.IsValid() || !Send(m_video, std::string(video.begin(), video.end())))
            return false;
        m_audio = Connect();
        const auto audio = AndroidDevice::AppAudioHeader(48000, 2);
        return m_audio.IsValid() && Send(m_audio, std::string(audio.begin(), audio.end()));
    }

    CTcpSocket m_handshake, m_video, m_audio;

private:
    const char* m_address;
    uint16_t m_port;
};

class WifiServerTest : public vnsm_test::LoopbackNetworkTest
{
protected:
    void SetUp() override
    {
        LoopbackNetworkTest::SetUp();
        if (IsSkipped())
            return;
        ::setenv("VNSM_HOSTNAME", "DESKTOP-7Q.corp.example", 1);
    }
    void TearDown() override
    {
        LoopbackNetworkTest::TearDown();
        ::unsetenv("VNSM_HOSTNAME");
    }

    using Pc = vnsm_test::WifiServerRig;
};
} // namespace

TEST_F(WifiServerTest, AcceptedPhoneGetsTheSettingsOnceAndIsHandedOver)
{
    struct Case
    {
        int maxSize; // 0: never set
        std::string settings;
    };
    for (const Case& c : {Case{1920, std::string("\x26") + "bitRate=8000000,maxFps=-1,maxSize=1920"},
                          Case{0, std::string("\x24") + "bitRate=8000000,maxFps=-1,maxSize=-1"}})
    {
        SCOPED_TRACE(c.maxSize);
        vnsm_test::RecordingServerNotify connection;
        Pc pc;
        pc.page.prepare = [&](Android::AndroidPlayManager& object) { object.SetServerNotify(&connection); };
        if (c.maxSize)
            pc.server.SetMaxSize(c.maxSize);
        ASSERT_TRUE(pc.server.Start());
        TestPhone phone("127.0.0.2", pc.Port());
        ASSERT_TRUE(phone.Identify("Pixel 8"));
        Android::AndroidPlayManager* object = pc.page.WaitForObject(0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(pc.page.Events(), (std::vector<std::string>{"new Pixel 8"}));

        // The settings come once, however often the user accepts.
        const std::string settings = phone.AcceptAndReadSettings(object);
        object->AcceptConnect();
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(settings.size(), c.maxSize ? 39u : 37u);
        EXPECT_TRUE(phone.NothingArrives(100));

        ASSERT_TRUE(phone.Send("\x01"));
        ASSERT_TRUE(phone.OpenMedia());
        ASSERT_TRUE(pc.page.WaitForEvents(2));
        EXPECT_EQ(pc.page.Events()[1], "end  Pixel 8 object");
        EXPECT_TRUE(phone.ClosedByPc()) << "the handshake connection ends at the hand-over";
        // The object reads the headers from the sockets it was given.
        EXPECT_TRUE(connection.WaitFor("started"));
        phone.m_video.Close();
        EXPECT_TRUE(connection.WaitFor("stopped"));
    }
}

TEST_F(WifiServerTest, HandshakeFailuresEndWithTheirReason)
{
    enum class Step
    {
        None,
        DataWhileDeciding,
        SecondConnectionWhileDeciding,
        ObjectStops,
        ByteAfterAck,
        HangUpAfterName,
    };
    struct Case
    {
        const char* what;
        std::string first; // sent at once
        Step then;
        std::vector<std::string> events;
    };
    const std::string ident = TestPhone::Identification();
    std::string wrong = ident;
    wrong[3] ^= 1;
    const std::string pixel = ident + TestPhone::NameBlock("Pixel");
    const Case cases[] = {
        {"wrong identification", wrong, Step::None, {"end 验证过程错误  none"}},
        {"bytes 31 and 32 are not examined",
         ident.substr(0, 30) + "zz" + TestPhone::NameBlock("Zed"),
         Step::HangUpAfterName,
         {"new Zed", "end 验证过程错误 Zed object"}},
        {"short identification", ident.substr(0, 20), Step::None, {"end 验证过程错误  none"}},
        {"short name block", ident + "Pixel", Step::None, {"end 验证过程错误  none"}},
        {"name without a zero byte",
         ident + std::string(1024, 'N'),
         Step::HangUpAfterName,
         {"new " + std::string(1024, 'N'), "end 验证过程错误 " + std::string(1024, 'N') + " object"}},
        {"data while the user decides",
         pixel,
         Step::DataWhileDeciding,
         {"new Pixel", "end 验证过程错误 Pixel object"}},
        {"another connection while the user decides",
         pixel,
         Step::SecondConnectionWhileDeciding,
         {"new Pixel", "end 连接建立错误 Pixel object"}},
        {"the connection object stops",
         pixel,
         Step::ObjectStops,
         {"new Pixel", "end [text]主动断开 Pixel object"}},
        {"a byte after the acknowledgement",
         pixel,
         Step::ByteAfterAck,
         {"new Pixel", "end 验证过程错误 Pixel object"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pc pc;
        pc.server.SetTranslate([](const std::wstring& context, const std::wstring& text)
                               { return L"[" + context + L"]" + text; });
        ASSERT_TRUE(pc.server.Start());
        TestPhone phone("127.0.0.2", pc.Port());
        ASSERT_TRUE(phone.Send(c.first));
        if (c.then != Step::None)
        {
            Android::AndroidPlayManager* object = pc.page.WaitForObject(0);
            ASSERT_NE(object, nullptr);
            CTcpSocket extra;
            switch (c.then)
            {
            case Step::DataWhileDeciding:
                phone.Send("?");
                break;
            case Step::SecondConnectionWhileDeciding:
                extra = phone.Connect();
                EXPECT_TRUE(TestPhone::ClosedByPc(extra));
                extra.Close();
                break;
            case Step::ObjectStops:
                // Once the settings came the object surely holds the server.
                EXPECT_FALSE(phone.AcceptAndReadSettings(object).empty());
                object->Stop();
                break;
            case Step::ByteAfterAck:
                EXPECT_FALSE(phone.AcceptAndReadSettings(object).empty());
                phone.Send("\x01");
                phone.Send("!");
                break;
            case Step::HangUpAfterName:
                phone.m_handshake.Close();
                break;
            default:
                break;
            }
        }
        ASSERT_TRUE(pc.page.WaitForEvents(c.events.size()));
        EXPECT_EQ(pc.page.Events(), c.events);
        if (phone.m_handshake.IsValid())
        {
            EXPECT_TRUE(phone.ClosedByPc());
        }
    }
}

// A phone that stops in any step the user does not decide ends at the deadline; a stop ends
// the server promptly whatever step its phones are in.
TEST_F(WifiServerTest, StalledPhonesEndAtTheDeadlineAndStopIsPrompt)
{
    struct Case
    {
        int state;
        std::string name; // empty: the phone never sent it
    };
    for (const Case& c :
         {Case{0, ""}, Case{1, ""}, Case{2, "Pixel"}, Case{3, "Pixel"}, Case{4, "Pixel"}, Case{5, "Pixel"}})
    {
        SCOPED_TRACE(c.state);
        for (const bool stop : {false, true})
        {
            SCOPED_TRACE(stop ? "stop" : "deadline");
            Pc pc(300);
            ASSERT_TRUE(pc.server.Start());
            TestPhone phone("127.0.0.2", pc.Port());
            if (c.state >= 1)
            {
                ASSERT_TRUE(phone.Send(TestPhone::Identification()));
            }
            size_t events = 0;
            if (c.state >= 2)
            {
                ASSERT_TRUE(phone.Send(TestPhone::NameBlock(c.name)));
                ASSERT_NE(pc.page.WaitForObject(0), nullptr);
                events = 1;
            }
            if (c.state >= 3)
            {
                ASSERT_FALSE(phone.AcceptAndReadSettings(pc.page.WaitForObject(0)).empty());
            }
            if (c.state >= 4)
            {
                ASSERT_TRUE(phone.Send("\x01"));
            }
            CTcpSocket video;
            if (c.state >= 5)
                video = phone.Connect();
            const std::string object = c.state >= 2 ? " object" : " none";
            if (!stop)
            {
                if (c.state == 2)
                {
                    // The user's decision has no deadline.
                    EXPECT_FALSE(pc.page.WaitForEvents(2, 600));
                    continue;
                }
                ASSERT_TRUE(pc.page.WaitForEvents(events + 1));
                EXPECT_EQ(pc.page.Events().back(), "end 验证过程错误 " + c.name + object);
            }
            else
            {
                // The stop may meet the phone before or after the deadline of state 0 or 1 ran out,
                // as a loaded machine decides: the deadline is short here.
                const auto start = std::chrono::steady_clock::now();
                pc.server.Stop();
                EXPECT_TRUE(pc.server.IsStopped(1000));
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
                // A phone the server had not yet taken from the backlog goes with the listener,
                // unreported; one it had ends with the stop or its deadline.
                const auto all = pc.page.Events();
                ASSERT_LE(all.size(), events + 1);
                if (c.state >= 2)
                {
                    ASSERT_EQ(all.size(), events + 1);
                }
                if (all.size() == events + 1 && all.back() != "end 验证过程错误 " + c.name + object)
                {
                    EXPECT_EQ(all.back(), "end 服务停止 " + c.name + object);
                }
            }
            EXPECT_TRUE(phone.ClosedByPc());
            if (video.IsValid())
            {
                EXPECT_TRUE(TestPhone::ClosedByPc(video));
                video.Close();
            }
        }
    }
}

// The Android page as the windows use it: the page makes each phone's object and gives it to the
// phone's window, which alone keeps it; closing the window stops the object, waits for it and
// lets it go. Every report is checked to come while its object is still there.
class WindowPage : public Android::IConnectNotify
{
public:
    ~WindowPage()
    {
        for (size_t n = 0; n < Made(); ++n)
            CloseWindow(n);
    }

    std::shared_ptr<Android::AndroidPlayManager> OnNewConnection(std::wstring deviceName) override
    {
        auto object = std::make_shared<Android::AndroidPlayManager>(false, m_keys, m_clipboard);
        object->Start(false);
        std::lock_guard lock(m_lock);
        m_windows.push_back(object);
        m_made.push_back(object);
        m_events.push_back("new " + WideToUtf8(deviceName));
        m_changed.notify_all();
        return object;
    }
    void OnDisconnected(Android::AndroidPlayManager* object, const std::wstring& reason,
                        std::wstring deviceName) override
    {
        std::optional<size_t> window;
        {
            std::lock_guard lock(m_lock);
            for (size_t n = 0; n < m_made.size(); ++n)
                if (object && m_made[n].lock().get() == object)
                    window = n;
        }
        const bool known = window.has_value();
        // As the page does: an object the server will never give sockets ends its wait.
        if (object && !reason.empty())
            object->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
        if (known && closeOnReport)
            CloseWindow(*window);
        if (!object && holdReports)
        {
            m_held.Set();
            m_release.Wait();
        }
        std::lock_guard lock(m_lock);
        m_events.push_back("end " + WideToUtf8(reason) + " " + WideToUtf8(deviceName) +
                           (object ? (known ? " object" : " gone object") : " none"));
        m_changed.notify_all();
    }

    // The window's stop thread.
    void CloseWindow(size_t n)
    {
        std::shared_ptr<Android::AndroidPlayManager> object;
        {
            std::lock_guard lock(m_lock);
            object = std::move(m_windows[n]);
        }
        if (!object)
            return;
        object->Stop();
        object->WaitStop();
        object.reset();
    }
    Android::AndroidPlayManager* WaitForObject(size_t n)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_windows.size() > n; });
        return m_windows.size() > n ? m_windows[n].get() : nullptr;
    }
    bool WaitForEvents(size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= count; });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    // Whether the n-th object has gone.
    bool Gone(size_t n)
    {
        std::lock_guard lock(m_lock);
        return m_made[n].expired();
    }
    size_t Made()
    {
        std::lock_guard lock(m_lock);
        return m_made.size();
    }

    // The page closes the window when the server reports the phone's end.
    std::atomic<bool> closeOnReport{false};
    // Reports of phones without an object wait for Release, as on a page whose UI thread is busy:
    // the server is held inside the call.
    std::atomic<bool> holdReports{false};
    bool WaitHeld() { return m_held.Wait(); }
    void Release() { m_release.Set(); }

private:
    vnsm_test::KeyStateTable m_keys;
    vnsm_test::MemoryClipboard m_clipboard;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<Android::AndroidPlayManager>> m_windows;
    std::vector<std::weak_ptr<Android::AndroidPlayManager>> m_made;
    std::vector<std::string> m_events;
    TestMedia::TestEvent m_held, m_release;
};

// The window of a phone closes, as its user may at any time, in each step of the phone's road;
// the server reports the phone once, while its object is still there.
TEST_F(WifiServerTest, WindowClosedInAnyStepIsReportedOnceBeforeItsObjectGoes)
{
    enum class Step
    {
        Deciding,
        OwesAck,
        AwaitsVideo,
        AwaitsAudio,
        Running,
        ServerStopping,
        PageClosesOnReport,
    };
    struct Case
    {
        const char* what;
        Step step;
        std::vector<std::string> ends; // one of these
    };
    const std::string closed = "end [text]主动断开 Pixel object";
    const Case cases[] = {
        {"while the user decides", Step::Deciding, {closed}},
        {"while the phone owes its acknowledgement", Step::OwesAck, {closed}},
        {"while the video connection is awaited", Step::AwaitsVideo, {closed}},
        {"while the audio connection is awaited", Step::AwaitsAudio, {closed}},
        {"after the hand-over", Step::Running, {"end  Pixel object"}},
        {"while the server stops", Step::ServerStopping, {closed, "end 服务停止 Pixel object"}},
        {"by the page, on the report of a hang-up",
         Step::PageClosesOnReport,
         {"end 验证过程错误 Pixel object"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WindowPage page;
        WifiServerManager server;
        server.SetConnectNotify(&page);
        server.SetTranslate([](const std::wstring& context, const std::wstring& text)
                            { return L"[" + context + L"]" + text; });
        page.closeOnReport = c.step == Step::PageClosesOnReport;
        ASSERT_TRUE(server.Start());
        const uint16_t port = ntohs(server.GetLocalAddr().sin_port);
        // The window closes while the server is busy elsewhere: with another phone, connected
        // first, whose report the page is slow to take.
        const bool held = c.step != Step::PageClosesOnReport;
        page.holdReports = held;
        std::unique_ptr<TestPhone> other;
        if (held)
        {
            other = std::make_unique<TestPhone>("127.0.0.3", port);
            ASSERT_TRUE(TestMedia::WaitUntil([&] { return AcceptQueueLength(port) == 0; }));
        }
        TestPhone phone("127.0.0.2", port);
        ASSERT_TRUE(phone.Identify("Pixel"));
        Android::AndroidPlayManager* object = page.WaitForObject(0);
        ASSERT_NE(object, nullptr);
        if (c.step >= Step::OwesAck && c.step <= Step::Running)
        {
            ASSERT_FALSE(phone.AcceptAndReadSettings(object).empty());
        }
        if (c.step >= Step::AwaitsVideo && c.step <= Step::Running)
        {
            ASSERT_TRUE(phone.Send("\x01"));
        }
        if (c.step == Step::AwaitsAudio)
        {
            phone.m_video = phone.Connect();
            ASSERT_TRUE(phone.m_video.IsValid());
            // Taken as the phone's video connection.
            ASSERT_TRUE(TestMedia::WaitUntil([&] { return AcceptQueueLength(port) == 0; }));
        }
        if (c.step == Step::Running)
        {
            ASSERT_TRUE(phone.OpenMedia());
            ASSERT_TRUE(page.WaitForEvents(2));
        }

        if (held)
        {
            ASSERT_TRUE(other->Send(std::string(Android::kWifiIdentificationBlock, 'x')));
            ASSERT_TRUE(page.WaitHeld());
        }
        if (c.step == Step::PageClosesOnReport)
            phone.m_handshake.Close();
        else if (c.step == Step::ServerStopping)
        {
            std::thread window([&] { page.CloseWindow(0); });
            server.Stop();
            window.join();
        }
        else
            std::thread([&] { page.CloseWindow(0); }).join();
        page.Release();

        const size_t count = held ? 3 : 2;
        ASSERT_TRUE(page.WaitForEvents(count));
        // Reported, the object goes: the server keeps nothing of it.
        EXPECT_TRUE(TestMedia::WaitUntil([&] { return page.Gone(0); }));
        server.Stop();
        ASSERT_TRUE(server.IsStopped(10000));
        auto events = page.Events();
        ASSERT_EQ(events.size(), count) << ::testing::PrintToString(events);
        if (held)
        {
            const auto at = std::find(events.begin(), events.end(), "end 验证过程错误  none");
            ASSERT_NE(at, events.end()) << ::testing::PrintToString(events);
            events.erase(at);
        }
        EXPECT_EQ(events[0], "new Pixel");
        EXPECT_NE(std::find(c.ends.begin(), c.ends.end(), events[1]), c.ends.end()) << events[1];
        if (phone.m_handshake.IsValid())
        {
            EXPECT_TRUE(phone.ClosedByPc());
        }
    }
}

// The user's accept, the phone's acknowledgement and its hang-up come in any order, with its
// media connections before or after: every connection the server took is handed on or closed as
// soon as the phone has hung up, never left for a deadline (here too far off to be seen).
TEST_F(WifiServerTest, HangUpInAnyOrderIsClosedAtOnce)
{
    enum class Event
    {
        Accept,       // the user accepts; the settings arrive
        EarlyByte,    // the acknowledgement's byte, before the user accepted
        Ack,          // the acknowledgement, once the server has taken it
        AckAndHangUp, // the acknowledgement and the hang-up at once
        HangUp,       // the phone ends its handshake connection
        MediaQueued,  // video and audio connect while the acknowledgement is owed (backlog)
        Video,        // the video connection, once the server has taken it
        VideoHangUp,  // the phone ends its video connection
        Audio,        // the audio connection: the hand-over
    };
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> ends; // the phone's report: one of these
    };
    using E = Event;
    const std::string failed = "end 验证过程错误 Pixel object";
    const std::string handed = "end  Pixel object";
    const Case cases[] = {
        {"hang-up while the user decides", {E::HangUp}, {failed}},
        {"acknowledgement before the user's accept", {E::EarlyByte}, {failed}},
        {"hang-up before the acknowledgement", {E::Accept, E::HangUp}, {failed}},
        {"acknowledgement and hang-up together", {E::Accept, E::AckAndHangUp}, {failed}},
        {"hang-up after the acknowledgement was taken", {E::Accept, E::Ack, E::HangUp}, {failed}},
        {"hang-up after the video connection was taken", {E::Accept, E::Ack, E::Video, E::HangUp}, {failed}},
        {"video connection ended before the audio came",
         {E::Accept, E::Ack, E::Video, E::VideoHangUp},
         {failed}},
        // The server may take the queued media before or after it sees the hang-up.
        {"media queued, then acknowledgement and hang-up",
         {E::Accept, E::MediaQueued, E::AckAndHangUp},
         {failed, handed}},
        {"hand-over, then the hang-up", {E::Accept, E::Ack, E::Video, E::Audio, E::HangUp}, {handed}},
    };
    const auto videoHeader = AndroidDevice::AppVideoHeader(160, 96);
    const auto audioHeader = AndroidDevice::AppAudioHeader(48000, 2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An hour: no deadline closes anything while the test looks.
        Pc pc(3600 * 1000);
        ASSERT_TRUE(pc.server.Start());
        TestPhone phone("127.0.0.2", pc.Port());
        ASSERT_TRUE(phone.Identify("Pixel"));
        Android::AndroidPlayManager* object = pc.page.WaitForObject(0);
        ASSERT_NE(object, nullptr);
        // Queued behind a phone that owes its acknowledgement, a bystander's connection is taken
        // once the acknowledgement is: the sign that the server has read it.
        std::unique_ptr<TestPhone> bystander;
        for (const Event event : c.events)
        {
            switch (event)
            {
            case E::Accept:
                ASSERT_FALSE(phone.AcceptAndReadSettings(object).empty());
                break;
            case E::EarlyByte:
                ASSERT_TRUE(phone.Send("\x01"));
                break;
            case E::Ack:
                bystander = std::make_unique<TestPhone>("127.0.0.3", pc.Port());
                ASSERT_EQ(AcceptQueueLength(pc.Port()), 1);
                ASSERT_TRUE(phone.Send("\x01"));
                ASSERT_TRUE(TestMedia::WaitUntil([&] { return AcceptQueueLength(pc.Port()) == 0; }));
                break;
            case E::AckAndHangUp:
                ASSERT_TRUE(phone.Send("\x01"));
                ASSERT_TRUE(phone.m_handshake.Shutdown(SD_SEND));
                break;
            case E::HangUp:
                ASSERT_TRUE(phone.m_handshake.Shutdown(SD_SEND));
                break;
            case E::MediaQueued:
                phone.m_video = phone.Connect();
                phone.m_audio = phone.Connect();
                ASSERT_TRUE(
                    TestPhone::Send(phone.m_video, std::string(videoHeader.begin(), videoHeader.end())));
                ASSERT_TRUE(
                    TestPhone::Send(phone.m_audio, std::string(audioHeader.begin(), audioHeader.end())));
                ASSERT_EQ(AcceptQueueLength(pc.Port()), 2);
                break;
            case E::Video:
                phone.m_video = phone.Connect();
                ASSERT_TRUE(
                    TestPhone::Send(phone.m_video, std::string(videoHeader.begin(), videoHeader.end())));
                ASSERT_TRUE(TestMedia::WaitUntil([&] { return AcceptQueueLength(pc.Port()) == 0; }));
                break;
            case E::VideoHangUp:
                ASSERT_TRUE(phone.m_video.Shutdown(SD_SEND));
                break;
            case E::Audio:
                phone.m_audio = phone.Connect();
                ASSERT_TRUE(
                    TestPhone::Send(phone.m_audio, std::string(audioHeader.begin(), audioHeader.end())));
                ASSERT_TRUE(pc.page.WaitForEvents(2));
                break;
            }
        }
        if (!pc.page.WaitForEvents(2))
        {
            ADD_FAILURE() << "the phone is still in the table";
            continue;
        }
        const std::string end = pc.page.Events()[1];
        EXPECT_NE(std::find(c.ends.begin(), c.ends.end(), end), c.ends.end()) << end;
        EXPECT_TRUE(phone.ClosedByPc()) << "the handshake connection is still open";
        // What the phone still holds ends when it hangs up: closed by the server, or by the
        // object it was handed to.
        for (CTcpSocket* media : {&phone.m_video, &phone.m_audio})
            if (media->IsValid())
            {
                media->Shutdown(SD_SEND);
                EXPECT_TRUE(TestPhone::ClosedByPc(*media)) << "a media connection is still open";
            }
    }
}

// A phone that sends its blocks a byte at a time, well within any wait for the next byte, until
// the PC closes the connection or the test ends.
class DribblingPhone
{
public:
    DribblingPhone(const char* address, uint16_t port) : m_phone(address, port)
    {
        m_thread = std::thread(
            [this]
            {
                const std::string bytes = TestPhone::Identification() + TestPhone::NameBlock("Slow");
                for (size_t i = 0; i < bytes.size(); ++i)
                {
                    if (m_end.Wait(20) || !TestPhone::Send(m_phone.m_handshake, bytes.substr(i, 1)))
                        return;
                    if (i == 1)
                        m_sending.Set();
                }
            });
    }
    ~DribblingPhone()
    {
        m_end.Set();
        m_thread.join();
    }
    TestPhone& Phone() { return m_phone; }
    // Once the first bytes are out.
    bool WaitSending() { return m_sending.Wait(); }

private:
    TestPhone m_phone;
    TestMedia::TestEvent m_end, m_sending;
    std::thread m_thread;
};

// The handshake runs on one task: a phone that sends slowly must neither keep the others waiting
// nor the stop.
TEST_F(WifiServerTest, SlowPhoneHoldsNoOneUpAndEndsAtItsBlockDeadline)
{
    Pc pc;
    ASSERT_TRUE(pc.server.Start());
    DribblingPhone slow("127.0.0.2", pc.Port());
    ASSERT_TRUE(slow.WaitSending());

    TestPhone quick("127.0.0.3", pc.Port());
    ASSERT_TRUE(quick.Identify("Quick"));
    // The slow phone's identification is not whole a moment after its first byte.
    ASSERT_TRUE(pc.page.WaitForEvents(2, 5000)) << ::testing::PrintToString(pc.page.Events());
    auto events = pc.page.Events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"end 验证过程错误  none", "new Quick"}));
    EXPECT_TRUE(slow.Phone().ClosedByPc());

    // Another slow phone in the middle of its block when the server stops.
    DribblingPhone late("127.0.0.4", pc.Port());
    ASSERT_TRUE(late.WaitSending());
    pc.server.Stop();
    EXPECT_TRUE(pc.server.IsStopped(1000));
}

// While the server waits for a phone, its task sleeps until something happens or a deadline is
// due: a connection waiting in the backlog, or a video connection whose header waits for the
// phone's object, must not wake every wait at once, and nothing at all must wake it on a clock.
TEST_F(WifiServerTest, WaitingForAPhoneMakesNoPassesUntilItsDeadline)
{
    enum class Wait
    {
        SilentConnection,
        AckWithConnectionInBacklog,
        AudioWithVideoHeaderWaiting,
    };
    struct Case
    {
        const char* what;
        Wait wait;
        const char* end;
    };
    const Case cases[] = {
        {"a connection that sends nothing", Wait::SilentConnection, "end 验证过程错误  none"},
        {"acknowledgement, backlog", Wait::AckWithConnectionInBacklog, "end 验证过程错误 Pixel object"},
        {"audio, video header waiting", Wait::AudioWithVideoHeaderWaiting, "end 验证过程错误 Pixel object"},
    };
    // A pass for the deadline and one for what follows, with room for a stray signal; a task
    // that woke every few milliseconds would make about two hundred in the second waited.
    constexpr std::uint64_t kFewPasses = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pc pc(1000);
        ASSERT_TRUE(pc.server.Start());
        TestPhone phone("127.0.0.2", pc.Port());
        std::unique_ptr<TestPhone> next;
        size_t before = 0; // events before the wait
        if (c.wait == Wait::SilentConnection)
            ASSERT_TRUE(TestMedia::WaitUntil([&] { return AcceptQueueLength(pc.Port()) == 0; }));
        else
        {
            ASSERT_TRUE(phone.Identify("Pixel"));
            Android::AndroidPlayManager* object = pc.page.WaitForObject(0);
            ASSERT_NE(object, nullptr);
            ASSERT_FALSE(phone.AcceptAndReadSettings(object).empty());
            before = 1;
        }
        if (c.wait == Wait::AckWithConnectionInBacklog)
        {
            next = std::make_unique<TestPhone>("127.0.0.3", pc.Port());
            ASSERT_EQ(AcceptQueueLength(pc.Port()), 1);
        }
        else if (c.wait == Wait::AudioWithVideoHeaderWaiting)
        {
            ASSERT_TRUE(phone.Send("\x01"));
            phone.m_video = phone.Connect();
            const auto header = AndroidDevice::AppVideoHeader(160, 96);
            ASSERT_TRUE(TestPhone::Send(phone.m_video, std::string(header.begin(), header.end())));
            // Taken as the phone's video connection, its header unread.
            ASSERT_TRUE(TestMedia::WaitUntil([&] { return AcceptQueueLength(pc.Port()) == 0; }));
        }
        // Counted until the phone's deadline ends the wait.
        const std::uint64_t waitStart = pc.server.Passes();
        ASSERT_TRUE(pc.page.WaitForEvents(before + 1));
        EXPECT_LE(pc.server.Passes() - waitStart, kFewPasses);
        EXPECT_EQ(pc.page.Events()[before], c.end);
        EXPECT_TRUE(phone.ClosedByPc());
        if (next)
        {
            // Then the waiting connection is served.
            ASSERT_TRUE(next->Identify("Next"));
            ASSERT_NE(pc.page.WaitForObject(1), nullptr);
        }
    }
}

// Requests from other threads reach a server that has nothing else to do: no socket has traffic
// and no deadline is near (while a phone owes its acknowledgement the listener is not even
// watched), so only the server's own wake can end its wait.
TEST_F(WifiServerTest, RequestsReachAnIdleServerAtOnce)
{
    enum class Request
    {
        Accept,
        Close,
        Stop,
    };
    struct Case
    {
        const char* what;
        bool owesAck; // the user has accepted and the settings were read
        Request request;
        const char* end; // the report, or none
    };
    const Case cases[] = {
        {"accept while the user decides", false, Request::Accept, nullptr},
        {"close while the user decides", false, Request::Close, "end [text]主动断开 Pixel object"},
        {"close while the phone owes its acknowledgement", true, Request::Close, "end [text]主动断开 Pixel object"},
        {"stop while the user decides", false, Request::Stop, "end 服务停止 Pixel object"},
        {"stop while the phone owes its acknowledgement", true, Request::Stop, "end 服务停止 Pixel object"},
    };
    const std::string settings = std::string("\x24") + "bitRate=8000000,maxFps=-1,maxSize=-1";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pc pc(3600 * 1000);
        pc.server.SetTranslate([](const std::wstring& context, const std::wstring& text)
                               { return L"[" + context + L"]" + text; });
        ASSERT_TRUE(pc.server.Start());
        TestPhone phone("127.0.0.2", pc.Port());
        ASSERT_TRUE(phone.Identify("Pixel"));
        ASSERT_NE(pc.page.WaitForObject(0), nullptr);
        const CTcpSocket handshake = ServerEnd(phone.m_handshake);
        ASSERT_TRUE(handshake.IsValid());
        if (c.owesAck)
        {
            pc.server.AcceptClient(handshake);
            ASSERT_EQ(phone.ReadSettings(), settings);
        }
        switch (c.request)
        {
        case Request::Accept:
            pc.server.AcceptClient(handshake);
            EXPECT_EQ(phone.ReadSettings(), settings);
            break;
        case Request::Close:
            pc.server.CloseClient(handshake);
            break;
        case Request::Stop:
            pc.server.Stop();
            EXPECT_TRUE(pc.server.IsStopped(10000));
            break;
        }
        if (!c.end)
            continue;
        ASSERT_TRUE(pc.page.WaitForEvents(2));
        EXPECT_EQ(pc.page.Events()[1], c.end);
        EXPECT_TRUE(phone.ClosedByPc());
    }
}

// At the descriptor limit a phone's connection stays in the backlog and the listener stays
// readable: the task leaves the listener alone for a while rather than trying again at once on
// every pass, says so once, and takes the phone as soon as one descriptor is free.
TEST_F(WifiServerTest, AtTheDescriptorLimitAWaitingPhoneMakesFewPassesAndIsServedOnceOneIsFree)
{
    const std::wstring atLimit =
        L"Err:Wi-Fi server: no descriptor to accept a connection (EMFILE); it waits in the backlog\n";
    const std::wstring freeAgain = L"Wi-Fi server: a descriptor is free again; accepting\n";
    // Two passes (the rest's end, then the try) for each try: tries 100, 300 and 700 ms after the
    // first, then one a second; a task that tried again on every pass would make a hundred
    // thousand in a second.
    auto fewPasses = [](std::chrono::steady_clock::duration counted)
    { return std::uint64_t{8} + 2 * std::chrono::ceil<std::chrono::seconds>(counted).count(); };
    // UBSan checks a call's object type through a pipe the first time it meets it, and with the
    // table full it gets none and reports a fault that is none. So no thread may do anything new
    // while the table is full: the responder, without an adapter, has ended before it fills.
    NetAdapters::SetSource([] { return std::vector<NetAdapterInfo>{}; });
    vnsm_test::DebugLines debug;
    Pc pc;
    const int threads = Threads();
    ASSERT_TRUE(pc.server.Start());
    // The first pass starts the responder; then only the server's task is left.
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return pc.server.Passes() > 0; }));
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return Threads() == threads + 1; }));
    std::unique_ptr<TestPhone> phone;
    bool metTheLimit = false;
    std::uint64_t passes = 0, bound = 0;
    int saidAtLimit = 0;
    bool saidFreeAgain = false;
    {
        vnsm_test::FullDescriptorTable table;
        ASSERT_TRUE(table.IsFull());
        // The phone's end takes the one descriptor given back; the server's end finds none.
        table.FreeOne();
        phone = std::make_unique<TestPhone>("127.0.0.2", pc.Port());
        metTheLimit = phone->m_handshake.IsValid() && debug.WaitFor(atLimit);
        if (metTheLimit)
        {
            const std::uint64_t start = pc.server.Passes();
            const auto from = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            passes = pc.server.Passes() - start;
            bound = fewPasses(std::chrono::steady_clock::now() - from);
            saidAtLimit = debug.Count(atLimit);
            table.FreeOne();
            saidFreeAgain = debug.WaitFor(freeAgain);
        }
    }
    // Judged once the table is free again: a failure's message needs descriptors too.
    ASSERT_TRUE(metTheLimit);
    EXPECT_LE(passes, bound);
    EXPECT_EQ(saidAtLimit, 1);
    ASSERT_TRUE(saidFreeAgain);
    ASSERT_TRUE(phone->Identify("Pixel"));
    ASSERT_NE(pc.page.WaitForObject(0), nullptr);
    EXPECT_EQ(debug.Count(atLimit), 1);
    EXPECT_EQ(debug.Count(freeAgain), 1);
}

TEST_F(WifiServerTest, IdleFloodIsCappedEndsAtTheDeadlineAndLeaksNothing)
{
    const int before = OpenDescriptors();
    {
        // The deadline leaves the flood time to arrive before the first idle phone ends.
        Pc pc(5000);
        ASSERT_TRUE(pc.server.Start());
        std::vector<CTcpSocket> idle;
        int closedAtOnce = 0;
        std::vector<std::string> addresses;
        for (int i = 0; i < 200; ++i)
            addresses.push_back("127.0.1." + std::to_string(i + 1));
        for (int i = 0; i < 200; ++i)
        {
            // A full accept queue would drop the connection's last step and let the kernel finish
            // it a second later, out of order: stay well below the backlog of 10.
            ASSERT_TRUE(TestMedia::WaitUntil([&] { return AcceptQueueLength(pc.Port()) < 5; }));
            // Each from an address of its own: the server takes a second connection from one
            // address for that phone's media.
            TestPhone flood(addresses[i].c_str(), pc.Port());
            ASSERT_TRUE(flood.m_handshake.IsValid());
            idle.push_back(flood.m_handshake);
            flood.m_handshake = CTcpSocket();
            // Past the cap every new connection is closed at once.
            if (i >= static_cast<int>(WifiServerManager::kMaxClients))
            {
                ASSERT_TRUE(TestPhone::ClosedByPc(idle.back())) << i;
                ++closedAtOnce;
            }
        }
        EXPECT_EQ(closedAtOnce, 200 - static_cast<int>(WifiServerManager::kMaxClients));
        EXPECT_EQ(pc.page.Events().size(), 0u) << "no idle phone ended before its deadline";

        // The ones in the table end at their deadline, all of them.
        ASSERT_TRUE(pc.page.WaitForEvents(WifiServerManager::kMaxClients, 20000));
        for (CTcpSocket& s : idle)
        {
            EXPECT_TRUE(TestPhone::ClosedByPc(s));
            s.Close();
        }
        EXPECT_EQ(pc.page.Events().size(), WifiServerManager::kMaxClients);
        for (const auto& e : pc.page.Events())
            EXPECT_EQ(e, "end 验证过程错误  none");

        // A phone after them is served.
        TestPhone phone("127.0.0.2", pc.Port());
        ASSERT_TRUE(phone.Identify("Pixel"));
        ASSERT_NE(pc.page.WaitForObject(0), nullptr);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// python3-zeroconf, on the loopback network, browses for the service and resolves it.
TEST_F(WifiServerTest, BrowserSeesTheServiceItsRefreshAndItsEnd)
{
    if (::access("/usr/bin/python3", X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import zeroconf' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-zeroconf is not installed";
    ScratchDir dir;
    const std::string script = (dir.Path() / "browse.py").string();
    const std::string log = (dir.Path() / "browse.log").string();
    std::ofstream(script) << R"(import sys, time
from zeroconf import Zeroconf, ServiceBrowser, ServiceStateChange, IPVersion
log = open(sys.argv[1], 'a', buffering=1)
zc = Zeroconf(interfaces=['127.0.0.1'], ip_version=IPVersion.V4Only)
def changed(zeroconf, service_type, name, state_change):
    if state_change == ServiceStateChange.Removed:
        log.write('removed %s\n' % name)
        return
    info = zeroconf.get_service_info(service_type, name, 3000)
    if info:
        time_value = (info.properties or {}).get(b'time', b'').decode()
        log.write('seen %s %s:%d time=%s\n' % (name, ','.join(info.parsed_addresses()), info.port, time_value))
ServiceBrowser(zc, '_qvmirror._tcp.local.', handlers=[changed])
time.sleep(float(sys.argv[2]))
zc.close()
)";
    auto lines = [&]
    {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    auto waitFor = [&](const std::string& part)
    {
        return TestMedia::WaitUntil(
            [&]
            {
                for (const auto& l : lines())
                    if (l.find(part) != std::string::npos)
                        return true;
                return false;
            },
            20000);
    };

    Pc pc;
    ASSERT_TRUE(pc.server.Start());
    CProcessEx browser;
    ASSERT_EQ(browser.Start(L"/usr/bin/python3", {Utf8ToWide(script), Utf8ToWide(log), L"60"}, true), 0);
    const std::string port = std::to_string(pc.Port());
    ASSERT_TRUE(waitFor("seen DESKTOP-7Q._qvmirror._tcp.local. 127.0.0.1:" + port + " time="))
        << ::testing::PrintToString(lines());
    std::string first;
    for (const auto& l : lines())
        if (l.find("seen") == 0)
            first = l.substr(l.find("time=") + 5);
    const long long announced = std::atoll(first.c_str());
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    EXPECT_EQ(first.size(), 13u);
    EXPECT_LE(announced, now);
    EXPECT_GT(announced, now - 120000);

    // The refresh announces a new time, which the browser takes.
    const std::string before = first;
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() > announced;
        }));
    pc.server.RefreshMdns();
    ASSERT_TRUE(TestMedia::WaitUntil(
        [&]
        {
            for (const auto& l : lines())
                if (l.find("seen") == 0 && l.find("time=" + before) == std::string::npos)
                    return true;
            return false;
        },
        20000))
        << ::testing::PrintToString(lines());

    pc.server.Stop();
    EXPECT_TRUE(pc.server.IsStopped(1000));
    EXPECT_TRUE(waitFor("removed DESKTOP-7Q._qvmirror._tcp.local.")) << ::testing::PrintToString(lines());
    browser.Terminate();
    DWORD code;
    browser.WaitTimeout(10000, &code);
}
