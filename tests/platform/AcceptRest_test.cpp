// The program's listeners at the descriptor limit: a connection waits in the backlog and the
// listener stays readable, so a loop that watched it again at once would spin. Each leaves the
// listener alone for a while, says so once, and takes the connection once a descriptor is free.
// One that waits in accept finds no descriptor for its next wait: it must try again, not give up.
#include "platform/qvairplay/AirPlayWire.h"
#include "platform/qvairplay/QvAirPlay.h"
#include "platform/soui/core/SAutomation.h"
#include "platform/win/AcceptRest.h"
#include "platform/win/NamedPipe.h"
#include "platform/win/WindowDirectory.h"
#include "tests/support/AirPlaySender.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/DebugLines.h"
#include "tests/support/FullDescriptorTable.h"
#include "tests/support/SimDevices.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A raw connection to this process's window directory, as another process makes it.
int ConnectToDirectory(const std::string& ns)
{
    const std::string name = ns + "-" + std::to_string(::getpid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A raise of a handle that is no window: answered with 0 by a directory that took the connection.
bool DirectoryAnswersRaise(int fd)
{
    const std::uint8_t raise = 2, z = 1;
    const std::uint64_t bogus = 0x12345, after = 0;
    std::uint8_t ok = 9;
    return ::send(fd, &raise, 1, 0) == 1 && ::send(fd, &bogus, 8, 0) == 8 && ::send(fd, &z, 1, 0) == 1 &&
           ::send(fd, &after, 8, 0) == 8 && ::recv(fd, &ok, 1, MSG_WAITALL) == 1 && ok == 0;
}

// Standard error into the debug output line by line, as the program's capture brings a
// library's lines there; each goes on to the terminal too, so a sanitizer's report still shows.
class ErrorStreamToDebugOutput
{
public:
    ErrorStreamToDebugOutput()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        m_thread = std::thread([this, in = fds[0]] { Forward(in); });
        // The forwarding has run once before a test fills the descriptor table.
        const std::string first = "Standard error reaches the debug output\n";
        if (::write(STDERR_FILENO, first.data(), first.size()) == static_cast<ssize_t>(first.size()))
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_ok = m_forwarded.wait_for(lock, std::chrono::seconds(10), [this] { return m_lines > 0; });
        }
    }
    ~ErrorStreamToDebugOutput()
    {
        // The pipe's last writer goes: the thread reads its end.
        ::dup2(m_terminal, STDERR_FILENO);
        ::close(m_terminal);
        if (m_thread.joinable())
            m_thread.join();
    }
    ErrorStreamToDebugOutput(const ErrorStreamToDebugOutput&) = delete;
    ErrorStreamToDebugOutput& operator=(const ErrorStreamToDebugOutput&) = delete;
    bool Ok() const { return m_ok; }

private:
    void Forward(int in)
    {
        std::string pending;
        char buffer[512];
        for (;;)
        {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            (void)!::write(m_terminal, buffer, static_cast<std::size_t>(n));
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1))
            {
                OutputDebugStringA(pending.substr(0, eol + 1).c_str());
                std::lock_guard<std::mutex> lock(m_lock);
                ++m_lines;
                m_forwarded.notify_all();
            }
        }
        ::close(in);
    }

    int m_terminal = -1;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_forwarded;
    int m_lines = 0;
    bool m_ok = false;
};

// The program's side of the AirPlay receiver: admits every phone and tells when one asked.
class AdmitEveryPhone : public IAirPlayServerInterface
{
public:
    int OnConnectRequest(int, const std::uint8_t*, int) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_requests;
        m_asked.notify_all();
        return 0;
    }
    void OnNewConnection(int, const char*) override {}
    void OnDisconnect(int) override {}
    void OnVideoFormat(int, float, float, float, float) override {}
    void OnVideoData(int, const std::uint8_t*, int, int, std::int64_t) override {}
    void Unnamed5(std::int32_t) override {}
    void OnAudioFormat(int, int, int, int, int) override {}
    void OnAudioData(int, const std::uint8_t*, int, std::int64_t) override {}
    void OnVolume(int, int) override {}
    void Unnamed9(std::int32_t, std::int32_t, std::int32_t) override {}
    void OnImage(int, const std::uint8_t*, int) override {}
    void Unnamed11(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void Unnamed12(std::int32_t) override {}
    void OnAudioStop(int) override {}

    // Whether `count` phones in all have asked within the bound.
    bool WaitForRequests(int count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_asked.wait_for(lock, std::chrono::seconds(10), [&] { return m_requests >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_asked;
    int m_requests = 0;
};
} // namespace

TEST(AcceptRest, OnlyAWantOfDescriptorsOrMemoryRestsTheListener)
{
    AcceptRest rest("Test listener");
    for (const int error : {EAGAIN, ECONNABORTED, EINTR, EINVAL})
    {
        EXPECT_FALSE(rest.Failed(error)) << error;
        EXPECT_EQ(rest.LeftMs(), 0) << error;
    }
    for (const int error : {EMFILE, ENFILE, ENOBUFS, ENOMEM})
    {
        EXPECT_TRUE(rest.Failed(error)) << error;
        EXPECT_GT(rest.LeftMs(), 0) << error;
        EXPECT_LE(rest.LeftMs(), 1000) << error;
    }
    rest.Freed();
    EXPECT_EQ(rest.LeftMs(), 0);
}

// Each listener with a connection waiting while the table is full: its CPU time over a period
// is that of a few tries, not of a loop; then one descriptor is freed and the connection served.
// UBSan checks a call's object type through a pipe the first time it meets it, and with the table
// full it gets none and reports a fault that is none: so each listener has run its code once
// before, and the test makes nothing new while the table is full.
TEST(AcceptRest, ListenersAtTheDescriptorLimitRestAndServeOnceOneIsFree)
{
    struct Listener
    {
        const char* who;
        // Starts the listener and runs its code once.
        std::function<bool()> start;
        // Leaves a connection waiting, once the table is full.
        std::function<bool(vnsm_test::FullDescriptorTable&)> connect;
        // A period in which the listener has the waiting connection and nothing else to do;
        // false when the connection was taken.
        std::function<bool()> period;
        // Has the listener try again, when only its owner's call makes it try; false when its
        // owner did not get the connection. A listener that waits in accept holds a descriptor
        // for the next connection meanwhile: at the limit it takes the first and fails at the one
        // after, which the row makes here with a descriptor of its own given back.
        std::function<bool(vnsm_test::FullDescriptorTable&)> retry;
        // Whether the listener served the connection it took (with descriptors to spare).
        std::function<bool()> served;
        std::function<void()> stop;
    };
    const std::string ns = "vnsm-acceptrest-test-" + std::to_string(::getpid());
    ::setenv("VNSM_WINDOWS_NAMESPACE", ns.c_str(), 1);
    int directoryClient = -1;
    const std::wstring pipeName = L"\\\\.\\pipe\\vnsm-acceptrest-test-" + std::to_wstring(::getpid());
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE pipeClient = INVALID_HANDLE_VALUE;
    const std::string automationSocket = "/tmp/vnsm-acceptrest-test-" + std::to_string(::getpid()) + ".sock";
    std::unique_ptr<UiThread> automationUi;
    std::unique_ptr<AutomationLine> automationFirst, automationClient;
    const std::string list = R"({"cmd":"list"})", listed = R"("ok":true)";
    std::unique_ptr<vnsm_test::SimDevices> sim;
    std::unique_ptr<ErrorStreamToDebugOutput> receiverLines;
    AdmitEveryPhone admit;
    IMutilPlayServer* receiver = nullptr;
    int receiverPort = 0;
    std::unique_ptr<TestMedia::AirPlaySender> phoneAtStart, phoneFirst, phone;
    const Listener listeners[] = {
        {"Window directory",
         [&]
         {
             if (!WindowDirectory::Serve())
                 return false;
             const int fd = ConnectToDirectory(ns);
             // The directory closes its end after the answer: waited for, or it might close
             // while the table fills and leave the descriptor free.
             char end = 0;
             const bool answered = fd >= 0 && DirectoryAnswersRaise(fd) && ::recv(fd, &end, 1, 0) == 0;
             ::close(fd);
             return answered;
         },
         // The server takes a connection as it comes: the client's end takes the one descriptor
         // given back, and the server's finds none.
         [&](vnsm_test::FullDescriptorTable& table)
         {
             table.FreeOne();
             directoryClient = ConnectToDirectory(ns);
             return directoryClient >= 0;
         },
         []
         {
             std::this_thread::sleep_for(std::chrono::seconds(1));
             return true;
         },
         [](vnsm_test::FullDescriptorTable&) { return true; },
         [&] { return DirectoryAnswersRaise(directoryClient); },
         [&]
         {
             ::close(directoryClient);
             WindowDirectory::StopServing();
         }},
        // The owner takes its client only when it asks: the client connects before the table fills.
        {"Named pipe",
         [&]
         {
             pipe =
                 CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
             if (pipe == INVALID_HANDLE_VALUE || WinHandle::NamedPipeWaitClient(pipe, 0))
                 return false;
             pipeClient = WinHandle::NamedPipeConnect(pipeName.c_str());
             return pipeClient != INVALID_HANDLE_VALUE;
         },
         [](vnsm_test::FullDescriptorTable&) { return true; },
         // The owner waits for its client for a second: the client is there but cannot be taken.
         [&] { return !WinHandle::NamedPipeWaitClient(pipe, 1000); },
         [&](vnsm_test::FullDescriptorTable&) { return WinHandle::NamedPipeWaitClient(pipe, 10000); },
         [&]
         {
             char byte = 0;
             DWORD n = 0;
             return WriteFile(pipeClient, "x", 1, &n, nullptr) && ReadFile(pipe, &byte, 1, &n, nullptr) &&
                    byte == 'x';
         },
         [&]
         {
             CloseHandle(pipeClient);
             CloseHandle(pipe);
         }},
        // Served on a thread of its own, answered by the UI thread.
        {"Automation socket",
         [&]
         {
             automationUi = std::make_unique<UiThread>();
             bool started = false;
             automationUi->Run([&] { started = SOUI::SAutomation::Start(automationSocket.c_str()); });
             AutomationLine first(automationSocket);
             return started && first.Ask(list, std::chrono::seconds(20)).find(listed) != std::string::npos;
         },
         [&](vnsm_test::FullDescriptorTable& table)
         {
             table.FreeOne();
             automationFirst = std::make_unique<AutomationLine>(automationSocket);
             return automationFirst->Ok();
         },
         []
         {
             std::this_thread::sleep_for(std::chrono::seconds(1));
             return true;
         },
         [&](vnsm_test::FullDescriptorTable& table)
         {
             table.FreeOne();
             automationClient = std::make_unique<AutomationLine>(automationSocket);
             return automationClient->Ok();
         },
         [&]
         { return automationClient->Ask(list, std::chrono::seconds(20)).find(listed) != std::string::npos; },
         [&]
         {
             automationFirst.reset();
             automationClient.reset();
             automationUi->Run([] { SOUI::SAutomation::Stop(); });
             automationUi.reset();
         }},
        // The AirPlay library says its lines on standard error, which the program's capture
        // brings into the debug output.
        {"AirPlay receiver",
         [&]
         {
             sim = std::make_unique<vnsm_test::SimDevices>();
             receiverLines = std::make_unique<ErrorStreamToDebugOutput>();
             receiver = Qv_MutilPlayCreate();
             receiver->SetNotify(&admit);
             const std::uint8_t id[6] = {1, 2, 3, 4, 5, 6};
             if (!receiverLines->Ok() ||
                 receiver->StartServer(id, "PC receiver", 1920, 1080, 3, 60, 60, 10) != 0)
                 return false;
             receiverPort = TestMedia::AirPlayPort();
             // Kept to the end: the receiver's end would close at some time while the table fills.
             phoneAtStart = std::make_unique<TestMedia::AirPlaySender>();
             return phoneAtStart->Connect(receiverPort) && phoneAtStart->Request("first");
         },
         [&](vnsm_test::FullDescriptorTable& table)
         {
             table.FreeOne();
             phoneFirst = std::make_unique<TestMedia::AirPlaySender>();
             return phoneFirst->Connect(receiverPort);
         },
         []
         {
             std::this_thread::sleep_for(std::chrono::seconds(1));
             return true;
         },
         [&](vnsm_test::FullDescriptorTable& table)
         {
             table.FreeOne();
             phone = std::make_unique<TestMedia::AirPlaySender>();
             return phone->Connect(receiverPort);
         },
         // The phone's key reaches the program: the receiver took the connection and reads it.
         [&]
         {
             const std::string key = "second";
             return phone->SendRecord(AirPlayWire::Key, {key.begin(), key.end()}) && admit.WaitForRequests(2);
         },
         [&]
         {
             phoneAtStart.reset();
             phoneFirst.reset();
             phone.reset();
             Qv_MutilPlayDestory(receiver);
             receiverLines.reset();
             sim.reset();
         }},
    };
    // Sanitised tries at a listener that stays readable take the whole second.
    constexpr double kFewTriesSeconds = 0.1;
    for (const Listener& l : listeners)
    {
        SCOPED_TRACE(l.who);
        const std::wstring who(l.who, l.who + std::strlen(l.who));
        const std::wstring atLimit =
            L"Err:" + who + L": no descriptor to accept a connection (EMFILE); it waits in the backlog\n";
        const std::wstring freeAgain = who + L": a descriptor is free again; accepting\n";
        vnsm_test::DebugLines debug;
        ASSERT_TRUE(l.start());
        bool waited = false, retried = false, saidFreeAgain = false;
        double cpu = 0;
        int saidAtLimit = 0;
        {
            vnsm_test::FullDescriptorTable table;
            ASSERT_TRUE(table.IsFull());
            if (l.connect(table))
            {
                const double before = CpuSeconds();
                waited = l.period();
                cpu = CpuSeconds() - before;
                debug.WaitFor(atLimit);
                saidAtLimit = debug.Count(atLimit);
                // One descriptor back is enough for the listener.
                table.FreeOne();
                retried = l.retry(table);
                saidFreeAgain = debug.WaitFor(freeAgain);
            }
        }
        // Judged once the table is free again: a failure's message needs descriptors too.
        EXPECT_TRUE(waited);
        EXPECT_LE(cpu, kFewTriesSeconds);
        EXPECT_EQ(saidAtLimit, 1);
        EXPECT_TRUE(retried);
        EXPECT_TRUE(saidFreeAgain);
        EXPECT_TRUE(l.served());
        // Once for the shortage it came out of. A listener that waits in accept takes a
        // descriptor for its next wait as soon as it served one, and may find none yet.
        EXPECT_EQ(debug.CountBefore(atLimit, freeAgain), 1);
        EXPECT_EQ(debug.Count(freeAgain), 1);
        l.stop();
    }
    ::unsetenv("VNSM_WINDOWS_NAMESPACE");
}
