#include "utility/TcpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Closing a socket that another thread is blocked in is what the wake-up test does on purpose:
// Close shuts the socket down first, which ends the blocked call, and the woken call never uses
// the descriptor again. ThreadSanitizer reports any close beside a call on the same descriptor.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:TcpSocket_BlockedCallIsWokenFromAnotherThread_Test::TestBody\n";
}
#endif

namespace
{
constexpr uint32_t kLoopback = INADDR_LOOPBACK;

int OpenDescriptors()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

bool DescriptorOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// A connected pair over loopback.
struct Pair
{
    CTcpSocket listener, client, server;
    Pair()
    {
        listener = CTcpSocket::Listen(kLoopback, 0, 3);
        client = CTcpSocket::Connect(kLoopback, ntohs(listener.GetLocalAddr().sin_port));
        server = listener.AcceptTimeout(2000);
    }
    ~Pair()
    {
        for (CTcpSocket* s : {&listener, &client, &server})
            if (s->IsValid())
                s->Close();
    }
};

// Waits (bounded) until thread `tid` of this process sits in the system call `nr`, so a test
// knows that a reader is really blocked before it tries to wake it.
bool WaitInSyscall(pid_t tid, long nr)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end)
    {
        std::ifstream f(path);
        long current = -1;
        if (f >> current && current == nr)
            return true;
        std::this_thread::yield();
    }
    return false;
}
} // namespace

TEST(TcpSocket, ListenOnAFreePortAndConnect)
{
    EXPECT_EQ(SocketStartup(), 0);
    Pair p;
    ASSERT_TRUE(p.listener.IsValid());
    ASSERT_TRUE(p.client.IsValid());
    ASSERT_TRUE(p.server.IsValid());

    const sockaddr_in local = p.listener.GetLocalAddr();
    EXPECT_EQ(local.sin_family, AF_INET);
    EXPECT_NE(local.sin_port, 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), kLoopback);
    EXPECT_EQ(p.client.GetPeerAddr().sin_port, local.sin_port);
    EXPECT_EQ(p.server.GetPeerAddr().sin_port, p.client.GetLocalAddr().sin_port);

    // Close-on-exec on every socket, so child processes hold none of them.
    for (CTcpSocket* s : {&p.listener, &p.client, &p.server})
        EXPECT_TRUE(::fcntl(s->GetHandle(), F_GETFD) & FD_CLOEXEC);

    const char msg[] = "hello";
    EXPECT_EQ(p.client.SendAll(msg, 5), 5);
    char buf[5];
    EXPECT_EQ(p.server.RecvWaitAll(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(SocketCleanup(), 0);
}

TEST(TcpSocket, FailuresLeaveNoDescriptorBehind)
{
    CTcpSocket held = CTcpSocket::Listen(kLoopback, 0, 3);
    ASSERT_TRUE(held.IsValid());
    const uint16_t port = ntohs(held.GetLocalAddr().sin_port);
    const int before = OpenDescriptors();

    EXPECT_FALSE(CTcpSocket::Listen(kLoopback, port, 3).IsValid());
    EXPECT_FALSE(CTcpSocket::Listen(0, port, 3).IsValid());
    held.Close();
    // Nothing listens there any more: the connection is refused.
    EXPECT_FALSE(CTcpSocket::Connect(kLoopback, port).IsValid());
    EXPECT_EQ(OpenDescriptors(), before - 1);

    EXPECT_EQ(CTcpSocket().GetPeerAddr().sin_family, 0);
    EXPECT_EQ(CTcpSocket().GetLocalAddr().sin_port, 0);
}

TEST(TcpSocket, AcceptTimeout)
{
    CTcpSocket listener = CTcpSocket::Listen(kLoopback, 0, 3);
    ASSERT_TRUE(listener.IsValid());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener.AcceptTimeout(200).IsValid());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));

    CTcpSocket client = CTcpSocket::Connect(kLoopback, ntohs(listener.GetLocalAddr().sin_port));
    const auto t1 = std::chrono::steady_clock::now();
    CTcpSocket accepted = listener.AcceptTimeout(10000);
    EXPECT_TRUE(accepted.IsValid());
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));
    accepted.Close();
    client.Close();
    listener.Close();
}

TEST(TcpSocket, RecvAllOutcomes)
{
    struct Case
    {
        const char* name;
        std::vector<int> pieces; // bytes the peer sends, one send each
        bool closeAfter;
        int want;
        int leftOver; // bytes still waiting afterwards
    };
    const Case cases[] = {
        {"short then silent", {10}, false, 0, 0},     {"short then closed", {10}, true, -1, 0},
        {"three pieces", {10, 12, 10}, false, 32, 0}, {"all then closed", {32}, true, 32, 0},
        {"more than asked", {40}, false, 32, 8},      {"nothing then closed", {}, true, -1, 0},
    };
    for (const auto& c : cases)
    {
        Pair p;
        ASSERT_TRUE(p.server.IsValid()) << c.name;
        char fill = 'a';
        for (int n : c.pieces)
        {
            std::string piece(static_cast<size_t>(n), fill++);
            ASSERT_EQ(p.client.SendAll(piece.data(), n), n);
        }
        if (c.closeAfter)
            p.client.Close();
        char buf[64] = {};
        EXPECT_EQ(p.server.RecvAll(buf, 32, 300), c.want) << c.name;
        if (c.want == 32 && c.pieces.size() == 3)
        {
            EXPECT_EQ(std::string(buf, 32),
                      std::string(10, 'a') + std::string(12, 'b') + std::string(10, 'c'));
        }
        if (c.leftOver > 0)
        {
            EXPECT_EQ(p.server.RecvAll(buf, c.leftOver, 300), c.leftOver) << c.name;
            EXPECT_EQ(p.server.RecvAll(buf, 1, 50), 0) << c.name;
        }
    }
}

TEST(TcpSocket, ZeroLengthsAndReceiveTimeout)
{
    Pair p;
    char buf[4];
    EXPECT_EQ(p.server.RecvAll(buf, 0, 1000), 0);
    EXPECT_EQ(p.client.SendAll(buf, 0), 0);

    ASSERT_EQ(p.server.SetRecvTimeout(100), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.server.Recv(buf, 4), SOCKET_ERROR);
    EXPECT_EQ(p.server.RecvWaitAll(buf, 4), SOCKET_ERROR);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(180));

    // A part, then silence: the part comes back once the time-out has run out, not after a
    // second wait.
    ASSERT_EQ(p.server.SetRecvTimeout(400), 0);
    ASSERT_EQ(p.client.SendAll("ab", 2), 2);
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.server.RecvWaitAll(buf, 4), 2);
    const auto waited = std::chrono::steady_clock::now() - t1;
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    EXPECT_LT(waited, std::chrono::milliseconds(750));

    p.client.Close();
    EXPECT_EQ(p.server.Recv(buf, 4), 0); // the peer closed
}

TEST(TcpSocket, BlockedCallIsWokenFromAnotherThread)
{
    // The waiting thread works on its own copies, as a stream's reader thread does; the test
    // thread stops it through the owner's objects.
    struct Case
    {
        const char* name;
        long syscallNr;
        std::function<int(CTcpSocket server, CTcpSocket listener)> block;
        std::function<void(Pair&)> wake;
    };
    const Case cases[] = {
        {"recv, shutdown", SYS_recvfrom,
         [](CTcpSocket s, CTcpSocket)
         {
             char buf[16];
             return s.Recv(buf, 16);
         },
         [](Pair& p) { p.server.Shutdown(SD_BOTH); }},
        {"recv, shutdown receive", SYS_recvfrom,
         [](CTcpSocket s, CTcpSocket)
         {
             char buf[16];
             return s.Recv(buf, 16);
         },
         [](Pair& p) { p.server.Shutdown(SD_RECEIVE); }},
        {"wait-all, close", SYS_recvfrom,
         [](CTcpSocket s, CTcpSocket)
         {
             char buf[16];
             return s.RecvWaitAll(buf, 16);
         },
         [](Pair& p) { p.server.Close(); }},
        {"recv-all, close", SYS_poll,
         [](CTcpSocket s, CTcpSocket)
         {
             char buf[16];
             return s.RecvAll(buf, 16, 60000);
         },
         [](Pair& p) { p.server.Close(); }},
        {"accept, shutdown", SYS_accept4,
         [](CTcpSocket, CTcpSocket l) { return l.Accept().IsValid() ? 1 : -1; },
         [](Pair& p) { p.listener.Shutdown(SD_BOTH); }},
        {"accept with time-out, close", SYS_poll,
         [](CTcpSocket, CTcpSocket l) { return l.AcceptTimeout(60000).IsValid() ? 1 : -1; },
         [](Pair& p) { p.listener.Close(); }},
    };
    for (const auto& c : cases)
    {
        Pair p;
        ASSERT_TRUE(p.server.IsValid()) << c.name;
        std::atomic<pid_t> tid{0};
        int result = 100;
        std::thread waiter(
            [&, server = p.server, listener = p.listener]
            {
                tid = static_cast<pid_t>(::syscall(SYS_gettid));
                result = c.block(server, listener);
            });
        while (tid == 0)
            std::this_thread::yield();
        ASSERT_TRUE(WaitInSyscall(tid, c.syscallNr)) << c.name;
        c.wake(p);
        waiter.join();
        EXPECT_LE(result, 0) << c.name;
    }
}

TEST(TcpSocket, SendToAClosedPeerFailsWithoutSignal)
{
    signal(SIGPIPE, SIG_DFL); // a SIGPIPE would end this test program
    Pair p;
    p.server.Close();
    const std::string block(65536, 'q');
    int result = 0;
    for (int i = 0; i < 1000 && result != -1; ++i)
        result = p.client.SendAll(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(p.client.Send(block.data(), 1), SOCKET_ERROR);
}

TEST(TcpSocket, CopiesShareTheSocketAndCloseHappensOnce)
{
    Pair p;
    const SOCKET fd = p.server.GetHandle();
    {
        CTcpSocket copy = p.server;
        EXPECT_TRUE(copy == p.server);
    }
    EXPECT_TRUE(DescriptorOpen(fd)); // destroying a copy closed nothing

    CTcpSocket a(3), b(7), invalid;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a < invalid); // the invalid value is the largest, as an unsigned number
    EXPECT_FALSE(invalid.IsValid());

    CTcpSocket owner = p.server;
    EXPECT_TRUE(owner.Close());
    EXPECT_FALSE(DescriptorOpen(fd));
    // The number may already belong to a new descriptor: this object never touches it again.
    int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(owner.IsValid());
    EXPECT_FALSE(owner.Close());
    if (reused == fd)
    {
        EXPECT_TRUE(DescriptorOpen(reused));
    }
    ::close(reused);
    p.server = CTcpSocket();
}
