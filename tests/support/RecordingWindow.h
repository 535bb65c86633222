#pragma once
// A window class for tests that records every message its windows receive (with the thread that
// handled it) and lets a test answer messages first through a handler.
#include "platform/win/WinUser.h"

#include <functional>
#include <mutex>
#include <vector>

struct Seen
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

struct Recorder
{
    std::mutex mutex;
    std::vector<Seen> seen;
    // Returns true when it answered the message (with result); otherwise DefWindowProc does.
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT& result)> handler;

    // The messages seen with a number of at least `first`, in order.
    std::vector<Seen> From(UINT first);
    std::vector<UINT> Messages();
};

// Creates a recording window on the calling thread; the recorder must outlive it.
HWND MakeWindow(Recorder* rec, HWND parent = nullptr, const wchar_t* title = L"");
// The same with style bits and a rectangle (screen coordinates, or parent-client ones for WS_CHILD).
HWND MakeStyledWindow(Recorder* rec, DWORD style, DWORD exStyle, RECT rect, HWND parent = nullptr);
