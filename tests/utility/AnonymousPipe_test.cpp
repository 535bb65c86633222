/*
 * Exercises a pipe object from outside: its handles go on working once the object is gone, an
 * explicit Close ends both of them, and a pipe that could not be created leaves foreign handles
 * alone.
 */
#include "utility/AnonymousPipe.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

TEST(AnonymousPipe, HandlesOutliveTheObject)
{
    HANDLE r, w;
    {
        CAnonymousPipe pipe;
        r = pipe.GetReadHandle();
        w = pipe.GetWriteHandle();
        ASSERT_NE(w, INVALID_HANDLE_VALUE);
    }
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(w, "abc", 3, &n, nullptr));
    char buf[3];
    ASSERT_TRUE(ReadFile(r, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "abc");
    CloseHandle(r);
    CloseHandle(w);
}

TEST(AnonymousPipe, CloseClosesBothEndsOnce)
{
    CAnonymousPipe pipe;
    pipe.Close();
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(pipe.GetWriteHandle(), "a", 1, &n, nullptr));
    EXPECT_FALSE(PeekNamedPipe(pipe.GetReadHandle(), nullptr, 0, nullptr, &n, nullptr));
    pipe.Close(); // the values stay; closing again finds nothing to close
}

TEST(AnonymousPipe, FailedCreationClosesNothing)
{
    CAnonymousPipe healthy;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    none.rlim_cur = 0; // no descriptor can be opened now
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    CAnonymousPipe failed;
    // Put back at once, so that the checks below run under the normal limit again.
    setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_EQ(failed.GetWriteHandle(), INVALID_HANDLE_VALUE);
    failed.Close();
    DWORD n = 0;
    // A byte still passes through the older pipe, so closing the failed one hit no handle of its
    // neighbour.
    EXPECT_TRUE(WriteFile(healthy.GetWriteHandle(), "a", 1, &n, nullptr));
    EXPECT_TRUE(PeekNamedPipe(healthy.GetReadHandle(), nullptr, 0, nullptr, &n, nullptr));
    EXPECT_EQ(n, 1u);
    healthy.Close();
}
