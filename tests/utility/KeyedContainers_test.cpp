/*
 * Checks a keyed vector, a re-entrant lock and a map shared between threads. JNVector is driven
 * through inserts and removals while its positions, keys and values are compared with each other.
 * The lock tests use short-lived threads that are joined before their results are read, so the
 * plain variables they write need no lock of their own.
 */
#include "utility/CriticalSection.h"
#include "utility/JNVector.h"
#include "utility/LockMap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(JNVector, KeepsPositionsAndKeysInStep)
{
    JNVector<std::wstring, int> v;
    v.Set(L"c", 3);
    v.Set(L"a", 1);
    v.Set(L"b", 2);
    v.Set(L"a", 10); // a known key keeps its position
    EXPECT_EQ(v.IndexOf(L"a"), 1);
    EXPECT_EQ(v.Get(L"a"), 10);

    // Removing the middle entry "a" moves "b" from position 2 to 1, and the key lookup has to
    // follow that move.
    v.RemoveAt(1);
    EXPECT_EQ(v.Size(), 2);
    EXPECT_EQ(v.IndexOf(L"a"), -1);
    EXPECT_EQ(v.IndexOf(L"c"), 0);
    EXPECT_EQ(v.IndexOf(L"b"), 1);
    EXPECT_EQ(v.At(1), 2);
    EXPECT_EQ(v.Get(L"b"), 2);
    EXPECT_EQ(v.Keys(), (std::vector<std::wstring>{L"b", L"c"})) << "key order, not insertion order";

    // With two entries the valid positions are 0 and 1, so 2 is the first one past the end. Bad
    // positions are ignored, not reported.
    for (int bad : {2, 100, -1})
    {
        v.RemoveAt(bad);
        EXPECT_EQ(v.Size(), 2) << bad;
    }
    v.Remove(L"absent");
    v.Remove(L"c");
    EXPECT_EQ(v.Keys(), (std::vector<std::wstring>{L"b"}));
    EXPECT_EQ(v.At(0), 2);

    v.Clear();
    EXPECT_EQ(v.Size(), 0);
    EXPECT_TRUE(v.Keys().empty());
}

TEST(JNVector, GetOfAnAbsentKeyThrowsItsText)
{
    JNVector<std::wstring, int> v;
    v.Set(L"x", 1);
    // What is thrown is a bare wide string, so a handler for std::exception would not catch it.
    const wchar_t* caught = nullptr;
    try
    {
        v.Get(L"y");
    }
    catch (const wchar_t* text)
    {
        caught = text;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(std::wstring(caught), L"call JNVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key");
}

TEST(CCriticalSection, ReentrantForItsOwnerAndDeafToOthers)
{
    CCriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter()); // re-entrant
    EXPECT_TRUE(cs.IsOwnedByCurrentThread());

    bool otherGot = true;
    std::thread(
        [&]
        {
            cs.Leave(); // not the owner: must leave nothing
            otherGot = cs.TryEnter();
        })
        .join();
    EXPECT_FALSE(otherGot);

    cs.Leave();
    EXPECT_TRUE(cs.IsOwnedByCurrentThread()) << "entered twice, left once";
    cs.Leave();
    EXPECT_FALSE(cs.IsOwnedByCurrentThread());
    cs.Leave(); // no longer the owner: nothing happens

    std::thread(
        [&]
        {
            otherGot = cs.TryEnter();
            if (otherGot)
                cs.Leave();
        })
        .join();
    EXPECT_TRUE(otherGot);
}

TEST(CLockMap, LockedMapSerialisesWriters)
{
    CLockMap<int, std::vector<int>> map(true);
    CCriticalSection counterLock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // The threads use separate key ranges, 0 to 199 up to 3000 to 3199, which makes
                // 800 keys; the shared key -1 brings the map to 801.
                for (int i = 0; i < 200; ++i)
                {
                    map.Set(t * 1000 + i, {i});
                    // The map hands out a reference to the list, so its own lock no longer covers
                    // the push_back. Without this guard four threads would modify one vector at
                    // once.
                    CAutoLock guard(&counterLock);
                    map.GetOrAddList(-1).push_back(i); // the list is used outside the map's lock
                }
            });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(map.GetMap().size(), 801u);
    EXPECT_EQ(map.GetOrAddList(-1).size(), 800u);
    EXPECT_TRUE(map.Contains(3199));
    EXPECT_FALSE(map.Contains(3200));
}
