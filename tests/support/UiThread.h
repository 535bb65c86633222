#pragma once
// A thread with a message loop for tests: it owns a helper window and runs functions handed to it,
// the way other threads reach the program's UI thread.
#include "platform/win/WinUser.h"

#include <chrono>
#include <functional>
#include <thread>

class UiThread
{
public:
    UiThread();
    ~UiThread(); // ends the loop and joins
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    DWORD ThreadId() const { return m_threadId; }
    HWND Helper() const { return m_helper; }

    // Runs fn on the loop thread through a posted message and waits for it (bounded; a test
    // failure is recorded when it does not finish in time). Returns whether it finished.
    bool Run(std::function<void()> fn, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Posts fn to the loop thread and returns at once.
    void Post(std::function<void()> fn);

private:
    std::thread m_thread;
    DWORD m_threadId = 0;
    HWND m_helper = nullptr;
};

// Handles the calling thread's messages until done() holds, checking after each batch and waiting
// for the next queued message in between (bounded). Whatever makes done() true must reach this
// thread as a message (a post, a send, a task) or happen while handling one. The thread's wake
// handler (the kit's) keeps working meanwhile and is in place again after.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));
