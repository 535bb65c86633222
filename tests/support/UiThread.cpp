/*
 * Runs functions on a second thread by sending heap-allocated std::function objects through a
 * helper window's messages, and pumps the calling thread's own queue until a condition holds. The
 * constructor waits until the new thread has reported its id and window, since Post needs that
 * window. Run builds on Post and adds a promise to wait on; the destructor uses Post as well, to
 * end the loop before it joins.
 */
#include "tests/support/UiThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace
{
constexpr UINT kRunTask = WM_USER + 0x7A00;
const wchar_t* const kClass = L"VnsmTestUiThread";

LRESULT HelperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kRunTask)
    {
        // Takes over the object that Post allocated, so it is freed after the call, even if the
        // function throws.
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lParam));
        (*fn)();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
} // namespace

UiThread::UiThread()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = HelperProc;
    wc.lpszClassName = kClass;
    RegisterClassW(&wc); // a second registration fails harmlessly
    std::promise<std::pair<DWORD, HWND>> started;
    auto ready = started.get_future();
    m_thread = std::thread(
        [&started]
        {
            // Created on this thread because a window's messages go to the thread that made it.
            HWND helper = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
            started.set_value({GetCurrentThreadId(), helper});
            MessageCore::RunMessageLoop();
            DestroyWindow(helper);
        });
    // Returning is no option here: the new thread still holds a reference to the local promise.
    if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        std::abort();
    std::tie(m_threadId, m_helper) = ready.get();
}

UiThread::~UiThread()
{
    // PostQuitMessage acts on the calling thread's queue, so it has to run on the loop thread.
    Post([] { PostQuitMessage(0); });
    m_thread.join();
}

void UiThread::Post(std::function<void()> fn)
{
    auto* task = new std::function<void()>(std::move(fn));
    // With no message to carry it, the task still belongs to this side.
    if (!PostMessageW(m_helper, kRunTask, 0, reinterpret_cast<LPARAM>(task)))
        delete task;
}

bool UiThread::Run(std::function<void()> fn, std::chrono::milliseconds bound)
{
    // Shared with the task, which may still be queued when Run gives up at the bound.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    Post(
        [fn = std::move(fn), done]
        {
            fn();
            done->set_value();
        });
    if (finished.wait_for(bound) != std::future_status::ready)
    {
        ADD_FAILURE() << "the UI thread did not run the function in time";
        return false;
    }
    return true;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    struct Wake
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken = false;
        std::function<void()> previous;
    };
    auto wake = std::make_shared<Wake>();
    // Chained to the handler in place (the kit's, which wakes a menu's or box's loop that a
    // message handled here may run) and put back after.
    std::function<void()> previous = MessageCore::SetWakeHandler(
        [wake]
        {
            // Copied under the lock but called outside it, so the chained handler never runs with
            // the mutex held.
            std::function<void()> chained;
            {
                std::lock_guard<std::mutex> lock(wake->mutex);
                wake->woken = true;
                wake->cv.notify_all();
                chained = wake->previous;
            }
            if (chained)
                chained();
        });
    {
        std::lock_guard<std::mutex> lock(wake->mutex);
        wake->previous = previous;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ok = false;
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(wake->mutex);
            // Cleared before the queue is read: a wake during dispatch or done() sets it again,
            // and the wait below then returns at once instead of missing it.
            wake->woken = false;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT)
            DispatchMessageW(&msg);
        if (done())
        {
            ok = true;
            break;
        }
        std::unique_lock<std::mutex> lock(wake->mutex);
        if (!wake->cv.wait_until(lock, deadline, [&] { return wake->woken; }))
            break;
    }
    MessageCore::SetWakeHandler(std::move(previous));
    if (!ok)
        ADD_FAILURE() << "the awaited condition did not come true in time";
    return ok;
}
