#include "platform/win/Pipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

TEST(Pipe, PeekShowsWhatWaitsWithoutTakingIt)
{
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    DWORD avail = 99, got = 99;
    EXPECT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 0u);

    DWORD n = 0;
    ASSERT_TRUE(WriteFile(w, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    char buf[16] = {};
    EXPECT_TRUE(PeekNamedPipe(r, buf, 5, &got, &avail, nullptr));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(avail, 11u);
    EXPECT_EQ(std::string(buf, 5), "hello");

    EXPECT_TRUE(ReadFile(r, buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "hello world");
    EXPECT_TRUE(PeekNamedPipe(r, buf, 5, &got, &avail, nullptr));
    EXPECT_EQ(avail, 0u);

    // The read end sees the end once the writer is gone.
    EXPECT_TRUE(CloseHandle(w));
    EXPECT_FALSE(ReadFile(r, buf, 1, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(CloseHandle(r));
}

TEST(Pipe, WriteWithoutReaderFailsWithoutSignal)
{
    signal(SIGPIPE, SIG_DFL); // a SIGPIPE would end this test program
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    CloseHandle(r);
    DWORD n = 7;
    EXPECT_FALSE(WriteFile(w, "x", 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // No signal is left pending for the thread either.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    CloseHandle(w);
}

TEST(Pipe, StaleHandlesFailCleanly)
{
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    EXPECT_TRUE(CloseHandle(r));
    EXPECT_TRUE(CloseHandle(w));
    // A second close, and any use of a closed, null or invalid handle, fails and touches nothing.
    HANDLE r2 = nullptr, w2 = nullptr;
    ASSERT_TRUE(CreatePipe(&r2, &w2, nullptr, 0));
    EXPECT_NE(r2, r);
    EXPECT_NE(w2, w);
    for (HANDLE h : {r, w, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE})
    {
        DWORD n = 5;
        char c = 0;
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
        EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
        EXPECT_FALSE(PeekNamedPipe(h, nullptr, 0, nullptr, &n, nullptr));
    }
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(w2, "y", 1, &n, nullptr));
    CloseHandle(r2);
    CloseHandle(w2);
}
