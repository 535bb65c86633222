/*
 * Follows windows from creation to destruction and checks their text, user data, procedure and
 * lookup by class and title. MakeWindow ties each window to a Recorder, which logs the messages
 * received and can answer them through its handler, so the tests judge both call results and the
 * log. A UiThread owns the window where the outcome depends on the calling thread. Windows are
 * destroyed within the test body, while their Recorder is still alive.
 */
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

namespace
{
// Keeps just the four creation and destruction messages, in arrival order, so the expectations do
// not depend on what else a window is sent.
std::vector<UINT> Lifecycle(Recorder& rec)
{
    std::vector<UINT> out;
    for (UINT m : rec.Messages())
        if (m == WM_NCCREATE || m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY)
            out.push_back(m);
    return out;
}

// Doubling gets no argument that could carry the procedure it replaced, so it is kept here. The
// test swaps procedures and sends on one thread, so this is set before the first WM_USER arrives.
WNDPROC g_original = nullptr;
LRESULT Doubling(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER)
        return 2 * CallWindowProcW(g_original, hwnd, msg, wParam, lParam);
    return CallWindowProcW(g_original, hwnd, msg, wParam, lParam);
}
} // namespace

TEST(Window, CreationAndDestructionSendTheirMessagesInOrder)
{
    Recorder rec; // shared by both windows, so the order across them shows
    HWND parent = MakeWindow(&rec, nullptr, L"主窗口");
    HWND child = MakeWindow(&rec, parent);
    ASSERT_TRUE(parent && child);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(Lifecycle(rec), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_NCCREATE, WM_CREATE}));

    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child)) << "children go with their parent";
    std::vector<std::pair<HWND, UINT>> ends;
    for (const Seen& s : rec.seen)
        if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY)
            ends.push_back({s.hwnd, s.msg});
    // WM_DESTROY travels from parent to child and WM_NCDESTROY back up, so the parent outlasts its
    // child.
    const std::vector<std::pair<HWND, UINT>> want{
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(ends, want);
    EXPECT_FALSE(DestroyWindow(parent)) << "a second destroy does nothing";
}

TEST(Window, HandlesAreNeverReused)
{
    Recorder rec;
    std::set<HWND> seen;
    for (int i = 0; i < 200; ++i)
    {
        HWND h = MakeWindow(&rec);
        ASSERT_TRUE(h);
        EXPECT_TRUE(seen.insert(h).second);
        // Destroyed before the next one is made, because a freed handle is the one that could come
        // round again.
        DestroyWindow(h);
    }
}

TEST(Window, CreationFailsForBadInput)
{
    Recorder rec;
    rec.handler = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r)
    {
        // The -1 is set for each message but is the answer to WM_CREATE alone, where the handler
        // returns true.
        r = -1;
        return msg == WM_CREATE;
    };
    EXPECT_EQ(MakeWindow(&rec), nullptr) << "WM_CREATE answering -1 refuses the window";
    ASSERT_FALSE(rec.seen.empty());
    // MakeWindow returned null, so the log is the one place left to learn the refused window's
    // handle.
    HWND refused = rec.seen.front().hwnd;
    EXPECT_FALSE(IsWindow(refused));
    EXPECT_EQ(Lifecycle(rec).back(), WM_NCDESTROY);

    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    Recorder ok;
    EXPECT_EQ(MakeWindow(&ok, refused), nullptr) << "a parent that is gone";
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"VnsmTwice";
    EXPECT_NE(RegisterClassW(&wc), 0);
    EXPECT_EQ(RegisterClassW(&wc), 0);
    // Frees the class name, which is registered for the whole process, so that the test can run
    // again in the same process.
    EXPECT_TRUE(UnregisterClassW(L"VnsmTwice", nullptr));
}

TEST(Window, TextUserDataAndProcedureReplacement)
{
    Recorder rec;
    HWND hwnd = MakeWindow(&rec, nullptr, L"标题");
    wchar_t buf[8];
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 8), 2);
    EXPECT_STREQ(buf, L"标题");
    EXPECT_TRUE(SetWindowTextW(hwnd, L"a longer title"));
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 14);
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 8), 7) << "cut to the buffer, with its terminator";
    EXPECT_STREQ(buf, L"a longe");

    rec.handler = [](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r)
    {
        r = static_cast<LRESULT>(w);
        return msg == WM_USER;
    };
    g_original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Doubling)));
    ASSERT_NE(g_original, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Doubling));
    // The handler echoes 21 through the original procedure and Doubling makes it 42, so the result
    // needs both to have run.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 21, 0), 42);
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 21, 0), 21);

    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&rec));
    DestroyWindow(hwnd);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 8), 0);
    // The buffer still held "a longe", so an empty string shows that the call clears it even for a
    // window that is gone.
    EXPECT_STREQ(buf, L"");
}

TEST(Window, OtherThreadsReadTextDirectlyAndCannotDestroy)
{
    UiThread ui;
    Recorder rec;
    HWND hwnd = nullptr;
    ui.Run([&] { hwnd = MakeWindow(&rec, nullptr, L"窗口"); });
    // Reading the title does not wait for the owner thread.
    std::promise<void> release;
    auto released = release.get_future().share();
    // Parks the loop thread until set_value. A GetWindowTextW that had to ask the owner by message
    // would hang here rather than return a wrong title.
    ui.Post([released] { released.wait(); });
    wchar_t buf[16];
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 16), 2);
    EXPECT_STREQ(buf, L"窗口");
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_TRUE(IsWindow(hwnd));
    release.set_value();
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), ui.ThreadId());
    EXPECT_NE(pid, 0u);
    // Sent from the owner thread, because closing ends in DestroyWindow, which is refused on other
    // threads.
    ui.Run([&] { SendMessageW(hwnd, WM_CLOSE, 0, 0); }); // DefWindowProc destroys it
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Window, FindInProcessByClassAndTitle)
{
    Recorder rec;
    HWND a = MakeWindow(&rec, nullptr, L"甲");
    HWND b = MakeWindow(&rec, nullptr, L"乙");
    struct Case
    {
        const wchar_t* cls;
        const wchar_t* title;
        HWND want;
    };
    // A null class or title matches anything, and when both are given both must match:
    // "OtherClass" with 甲 finds nothing although 甲 exists. The search by class alone fits both
    // windows and yields a, then b once a is destroyed.
    const Case cases[] = {
        {L"VnsmRecordingWindow", L"乙", b}, {nullptr, L"甲", a},       {L"VnsmRecordingWindow", nullptr, a},
        {L"OtherClass", L"甲", nullptr},    {nullptr, L"丙", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageCore::FindWindowInProcess(c.cls, c.title), c.want);
    DestroyWindow(a);
    EXPECT_EQ(MessageCore::FindWindowInProcess(L"VnsmRecordingWindow", nullptr), b);
    DestroyWindow(b);
    EXPECT_EQ(MessageCore::FindWindowInProcess(nullptr, L"乙"), nullptr);
}
