#include "utility/NamedPipeServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

namespace
{
// A pipe name of this test process alone, so parallel tests never meet.
std::wstring UniqueName(const wchar_t* what)
{
    return L"\\\\.\\pipe\\vnsm-test-" + std::to_wstring(::getpid()) + L"-" + what;
}

CNamedPipeServer MakeServer(const std::wstring& name)
{
    return CNamedPipeServer(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                            10240, 10240, 0, nullptr);
}

std::string ReadExactly(HANDLE h, size_t n)
{
    std::string out(n, '\0');
    size_t total = 0;
    DWORD got = 0;
    while (total < n && ReadFile(h, out.data() + total, static_cast<DWORD>(n - total), &got, nullptr))
        total += got;
    out.resize(total);
    return out;
}
} // namespace

TEST(NamedPipeServer, WaitWithoutClientTimesOut)
{
    CNamedPipeServer server = MakeServer(UniqueName(L"idle"));
    ASSERT_NE(server.GetHandle(), INVALID_HANDLE_VALUE);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(server.WaitConnect(150), INVALID_HANDLE_VALUE);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    // Before a client comes, writes fail as on an unconnected pipe.
    DWORD n = 9;
    EXPECT_FALSE(WriteFile(server.GetHandle(), "x", 1, &n, nullptr));
    server.Close();
}

TEST(NamedPipeServer, ClientConnectedBeforeTheWait)
{
    const std::wstring name = UniqueName(L"early");
    CNamedPipeServer server = MakeServer(name);
    HANDLE client = WinHandle::NamedPipeConnect(name.c_str());
    ASSERT_NE(client, INVALID_HANDLE_VALUE);

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(server.WaitConnect(10000), server.GetHandle());
    EXPECT_EQ(server.WaitConnect(10000), server.GetHandle()); // no wait the second time
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // Both directions carry bytes unchanged; the server peeks before it reads.
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(client, "hello", 5, &n, nullptr));
    char buf[1024];
    DWORD got = 0, avail = 0;
    // A local stream socket holds the bytes at the other end once the write has returned.
    ASSERT_TRUE(PeekNamedPipe(server.GetHandle(), buf, sizeof(buf), &got, &avail, nullptr));
    EXPECT_EQ(avail, 5u);
    EXPECT_EQ(std::string(buf, got), "hello");
    EXPECT_EQ(ReadExactly(server.GetHandle(), 5), "hello");
    ASSERT_TRUE(WriteFile(server.GetHandle(), "progress:30\n", 12, &n, nullptr));
    EXPECT_EQ(ReadExactly(client, 12), "progress:30\n");

    // Once the client has gone, a peek reports the broken pipe.
    CloseHandle(client);
    EXPECT_FALSE(PeekNamedPipe(server.GetHandle(), nullptr, 0, nullptr, &avail, nullptr));
    server.Close();
}

TEST(NamedPipeServer, WritesReachAClientThatNeverWaitedFor)
{
    // The server never calls WaitConnect: its first write takes the waiting client.
    const std::wstring name = UniqueName(L"lazy");
    CNamedPipeServer server = MakeServer(name);
    HANDLE client = WinHandle::NamedPipeConnect(name.c_str());
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(server.GetHandle(), "exit:\n", 6, &n, nullptr));
    EXPECT_EQ(ReadExactly(client, 6), "exit:\n");
    CloseHandle(client);
    server.Close();
}

TEST(NamedPipeServer, NameHeldByALiveServer)
{
    const std::wstring name = UniqueName(L"held");
    CNamedPipeServer first = MakeServer(name);
    ASSERT_NE(first.GetHandle(), INVALID_HANDLE_VALUE);
    CNamedPipeServer second = MakeServer(name);
    EXPECT_EQ(second.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(second.WaitConnect(10000), INVALID_HANDLE_VALUE); // at once: nothing to wait on
    second.Close();

    first.Close();
    EXPECT_EQ(WinHandle::NamedPipeConnect(name.c_str()), INVALID_HANDLE_VALUE);
    // The name is free again after the close.
    CNamedPipeServer third = MakeServer(name);
    EXPECT_NE(third.GetHandle(), INVALID_HANDLE_VALUE);
    third.Close();
}

TEST(NamedPipeServer, HandleOutlivesTheObject)
{
    HANDLE h;
    {
        CNamedPipeServer server = MakeServer(UniqueName(L"outlive"));
        h = server.GetHandle();
    }
    EXPECT_TRUE(CloseHandle(h));
}

TEST(NamedPipeServer, NamespaceRedirect)
{
    setenv("VNSM_PIPE_NAMESPACE", "ns-a", 1);
    EXPECT_EQ(WinHandle::NamedPipeSocketName(L"\\\\.\\pipe\\VNScreenMirroring"), "ns-a-VNScreenMirroring");
    const std::wstring name = UniqueName(L"ns");
    CNamedPipeServer server = MakeServer(name);
    setenv("VNSM_PIPE_NAMESPACE", "ns-b", 1);
    EXPECT_EQ(WinHandle::NamedPipeConnect(name.c_str()), INVALID_HANDLE_VALUE);
    setenv("VNSM_PIPE_NAMESPACE", "ns-a", 1);
    HANDLE client = WinHandle::NamedPipeConnect(name.c_str());
    EXPECT_NE(client, INVALID_HANDLE_VALUE);
    CloseHandle(client);
    server.Close();
    unsetenv("VNSM_PIPE_NAMESPACE");
}
