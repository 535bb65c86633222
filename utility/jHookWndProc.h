#pragma once
// Lets several objects watch or answer one window's messages without knowing of each other: the
// window's procedure is replaced by a shared one that runs each attached object's handler in turn
// (in the order of the objects' addresses), then the window's own procedure. A handler returns 1
// to pass the message on, 0 to swallow it with the answer 0; any other value lets the next handler
// run and, when it is the last, becomes the answer without the window's own procedure.
// Everything here runs on the thread that owns the windows.
#include "platform/win/WinUser.h"

#include <cstdint>
#include <functional>

using WndMsgHandler = std::function<std::int32_t(HWND, UINT, WPARAM, LPARAM)>;

class CjHookWndProc
{
public:
    CjHookWndProc() = default;
    explicit CjHookWndProc(HWND hwnd);
    virtual ~CjHookWndProc();
    CjHookWndProc(const CjHookWndProc&) = delete;
    CjHookWndProc& operator=(const CjHookWndProc&) = delete;

    // The handler AttachSelf installs; the base passes every message on.
    virtual std::int32_t WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // 0 on success; -1 when the handle is not a window or this object is already attached.
    int Attach(HWND hwnd, WndMsgHandler handler);
    int AttachSelf(HWND hwnd);
    // Removes this object's handler; the last one out gives the window its own procedure back.
    // The object keeps its window handle.
    int Detach();

    static LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
};
