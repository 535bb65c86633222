#pragma once
// Shared state of the window-message core (internal to platform/win). One mutex guards all of it;
// no window procedure, hook or wake handler is ever called with that mutex held.
#include "platform/win/WinUser.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace MessageCoreState
{
struct ThreadQueue;

// A sent message that carries a window call made on a foreign thread (lParam: std::function<void()>*);
// the core runs it on the owner thread instead of calling the window procedure.
constexpr UINT kRunOnOwnerThread = 0x03F1;

// A message sent across threads, waiting for (or answered by) the owner thread.
struct SentMessage
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    bool failed = false; // not handled: the window or its thread's loop went away
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer
{
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    std::uint64_t due;
    TIMERPROC proc;
};

struct Hook
{
    HHOOK handle;
    int type;
    HOOKPROC proc;
};

struct ThreadQueue
{
    DWORD threadId = 0;
    std::condition_variable cv;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    bool loopEnded = false;
    bool exited = false;
    int loopDepth = 0;
    std::vector<Timer> timers;
    bool paintBeforeTimer = false; // paints and due timers take turns: neither starves the other
    std::function<void()> wake;
    std::vector<Hook> hooks; // newest first, as hook chains run
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
};

struct WindowClass
{
    ATOM atom;
    WNDPROC proc;
    UINT style;
};

struct Window
{
    HWND handle;
    DWORD threadId;
    std::wstring className;
    WNDPROC proc;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::wstring text;
    HWND parent = nullptr; // the parent of a WS_CHILD window, else the owner
    bool destroying = false;
    LONG style = 0;    // without the state bits, which come from the flags below
    DWORD exStyle = 0;
    RECT rect{0, 0, 0, 0}; // screen coordinates, or parent-client ones for a WS_CHILD window
    RECT restore{0, 0, 0, 0}; // where SW_RESTORE puts a minimised or maximised window
    bool visible = false;
    bool enabled = true;
    bool iconic = false;
    bool zoomed = false;
    bool shownOnce = false;
    bool Child() const { return (style & WS_CHILD) != 0; }
};

struct State
{
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> threads;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows; // live windows only
    std::map<std::wstring, WindowClass> classes;
    std::uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
    std::uintptr_t nextHook = 0x70010;
    std::vector<HWND> zOrder; // top-level windows, top first
    HWND foreground = nullptr;
    std::function<void(HWND)> changeHandler;
    std::function<void(HWND)> raiseHandler;
};

// Lives for the whole process (never destroyed), so threads ending late still find it.
State& Get();

// Calls the window system's handler (changeHandler or raiseHandler), read under the lock and
// called without it.
void CallWindowHandler(std::function<void(HWND)> State::*handler, HWND hwnd);

// The calling thread's queue, created on first use and retired when the thread ends.
std::shared_ptr<ThreadQueue> Current();

// Wakes a queue's waiting thread; returns its wake handler for the caller to run unlocked.
std::function<void()> Notify(ThreadQueue& q);

// Answers every send waiting on the queue with 0 (its thread no longer serves them).
void FailPendingSends(ThreadQueue& q);

// Wakes every thread (the message clock moved).
void WakeAll();

// Calls a window's current procedure for a message, running the WH_CALLWNDPROC hooks of the
// calling thread first when the message was sent. Returns 0 for a window that is gone.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool sent, bool sentByThisThread);

// Window lookup under the held lock.
std::shared_ptr<Window> FindLocked(HWND hwnd);

// Removes what the queue holds for a window that is being destroyed (posted messages, timers)
// and answers the sends waiting for it with 0.
void ForgetWindowLocked(ThreadQueue& q, HWND hwnd);

// Places a new top-level window at the top of its band (under the lock).
void InsertZOrderLocked(const std::shared_ptr<Window>& w);
// Forgets a window that goes away: Z order, focus, activation, capture, foreground (under the lock).
void ForgetPlacementLocked(ThreadQueue& q, HWND hwnd);

// Runs fn on the window's owner thread: directly there, else as a sent message (nothing happens when
// the window or its thread's loop is gone). Returns whether it ran.
bool RunOnOwner(HWND hwnd, const std::function<void()>& fn);

// DefWindowProc's share for placement messages; false when the message is not one of them.
bool DefPlacementProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Runs the hooks of a thread for one sent message (outside the lock).
void RunCallWndProcHooks(const CWPSTRUCT& record, bool sentByThisThread);
} // namespace MessageCoreState
