/*
 * Checks the socket directory through which processes find and raise each other's windows. The
 * fixture starts the server under its own namespace, and the tests write raw request bytes to the
 * socket, covering valid, oversized and unknown requests. The last test goes through the public
 * calls with a class and a handle that match nothing. A rejected request shows either as a closed
 * connection or as a zero answer byte.
 */
#include "platform/win/WindowDirectory.h"

#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
class WindowDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // namespace. It must be set before Serve, which starts the directory under it.
        m_ns = "vnsm-directory-test-" + std::to_string(::getpid());
        ::setenv("VNSM_WINDOWS_NAMESPACE", m_ns.c_str(), 1);
        ASSERT_TRUE(WindowDirectory::Serve());
    }
    void TearDown() override { WindowDirectory::StopServing(); }

    // A raw connection to this process's directory socket, as another process would make it.
    int Connect() const
    {
        // The process id appears twice in the full name: once in the namespace and once as the
        // suffix for the serving process.
        const std::string name = m_ns + "-" + std::to_string(::getpid());
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The first byte of sun_path stays zero, which puts the name in Linux's abstract
        // namespace, so no file is created.
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Every byte counted here belongs to an abstract name, so a terminator must not be
        // included. For process 42 the name has 25 characters and the length is 2 + 1 + 25 = 28.
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Whether the server closed the connection without an answer (bounded wait).
    static bool ClosedWithoutAnswer(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return false;
        char c;
        // A closed peer gives 0. An answer byte gives 1 and an error gives -1, and both count as a
        // failure, as does the timeout above.
        return ::recv(fd, &c, 1, 0) == 0;
    }

    std::string m_ns;
};

TEST_F(WindowDirectoryTest, FindAnswersWithTheWindowAndRefusesOversizedOrUnknownRequests)
{
    Recorder rec;
    HWND w = MakeWindow(&rec, nullptr, L"directory target");

    // A well-formed look-up by title: class absent, title present.
    int fd = Connect();
    ASSERT_GE(fd, 0);
    const std::wstring title = L"directory target";
    // A look-up is command 1, then class and title, each as a presence byte, a 32-bit length and
    // the text. The length counts characters, not bytes: the title has 16, sent as 64 bytes with a
    // four-byte wchar_t.
    std::uint8_t cmd = 1, absent = 0, present = 1;
    std::uint32_t zero = 0, len = static_cast<std::uint32_t>(title.size());
    ASSERT_EQ(::send(fd, &cmd, 1, 0), 1);
    ASSERT_EQ(::send(fd, &absent, 1, 0), 1);
    ASSERT_EQ(::send(fd, &zero, 4, 0), 4);
    ASSERT_EQ(::send(fd, &present, 1, 0), 1);
    ASSERT_EQ(::send(fd, &len, 4, 0), 4);
    ASSERT_EQ(::send(fd, title.data(), len * sizeof(wchar_t), 0),
              static_cast<ssize_t>(len * sizeof(wchar_t)));
    std::uint64_t answer = 0;
    ASSERT_EQ(::recv(fd, &answer, sizeof(answer), MSG_WAITALL), static_cast<ssize_t>(sizeof(answer)));
    EXPECT_EQ(answer, reinterpret_cast<std::uintptr_t>(w));
    ::close(fd);

    // A length far past the cap is refused before anything is allocated.
    fd = Connect();
    ASSERT_GE(fd, 0);
    // No text follows, so the server has to refuse on the length alone. If it waited for the text,
    // the check below would time out.
    std::uint32_t huge = 0xFFFFFFFFu;
    ASSERT_EQ(::send(fd, &cmd, 1, 0), 1);
    ASSERT_EQ(::send(fd, &present, 1, 0), 1);
    ASSERT_EQ(::send(fd, &huge, 4, 0), 4);
    EXPECT_TRUE(ClosedWithoutAnswer(fd));
    ::close(fd);

    // An unknown command gets no answer either.
    fd = Connect();
    ASSERT_GE(fd, 0);
    std::uint8_t unknown = 9;
    ASSERT_EQ(::send(fd, &unknown, 1, 0), 1);
    EXPECT_TRUE(ClosedWithoutAnswer(fd));
    ::close(fd);

    // A raise of a handle that is no window of ours is refused.
    fd = Connect();
    ASSERT_GE(fd, 0);
    // A raise is command 2, an 8-byte handle, a one-byte flag and a second 8-byte handle. Unlike
    // the cases above, a refusal here is answered, with one byte.
    std::uint8_t raise = 2, z = 1;
    std::uint64_t bogus = 0x12345, after = 0;
    ASSERT_EQ(::send(fd, &raise, 1, 0), 1);
    ASSERT_EQ(::send(fd, &bogus, 8, 0), 8);
    ASSERT_EQ(::send(fd, &z, 1, 0), 1);
    ASSERT_EQ(::send(fd, &after, 8, 0), 8);
    // Starts at a value other than 0, so the zero checked below must have come from the server.
    std::uint8_t ok = 9;
    ASSERT_EQ(::recv(fd, &ok, 1, MSG_WAITALL), 1);
    EXPECT_EQ(ok, 0);
    ::close(fd);
    DestroyWindow(w);
}

TEST_F(WindowDirectoryTest, FindWindowWithoutAnyMatchGivesNull)
{
    EXPECT_EQ(FindWindowW(L"NoSuchClass", nullptr), nullptr);
    EXPECT_FALSE(WindowDirectory::IsRemote(reinterpret_cast<HWND>(0x12345)));
    EXPECT_FALSE(WindowDirectory::Raise(reinterpret_cast<HWND>(0x12345), true, nullptr));
}
} // namespace
