#pragma once
// Chains handlers around a window's own procedure: pre-handlers run first (in the order of the
// attached objects' addresses) and may keep the message from the procedure; post-handlers run
// after it, always, and cannot change the answer. Handler results as for CjHookWndProc.
#include "utility/jHookWndProc.h"

class CSubclassWnd
{
public:
    CSubclassWnd() = default;
    ~CSubclassWnd();
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // 0 on success; -1 when the handle is not a window or this object is already attached.
    int Attach(HWND hwnd, WndMsgHandler preHandler, WndMsgHandler postHandler);
    // A single callback that sees every message before the window's procedure.
    int Attach(HWND hwnd, WndMsgHandler callback) { return Attach(hwnd, std::move(callback), nullptr); }
    int Detach();

    static LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
};
