#pragma once
// The base of the program's top-level windows: a native window whose messages pass first through
// the steps every window of the dialog kit shares, then through the derived window's own map.
#include "platform/win/WinUser.h"

namespace SOUI
{
class SDlgBaseWnd
{
public:
    SDlgBaseWnd() = default;
    virtual ~SDlgBaseWnd();
    SDlgBaseWnd(const SDlgBaseWnd&) = delete;
    SDlgBaseWnd& operator=(const SDlgBaseWnd&) = delete;

    // Creates the native window on the calling thread, which then owns it.
    HWND Create(HWND parent = nullptr, const wchar_t* title = L"");
    BOOL DestroyWindow();

    // The window's message entry. A derived window's map calls this first and goes on with its own
    // handlers when it returns FALSE: WM_INITDIALOG delivers the UI-thread tasks queued before the
    // main window existed and goes on; UM_MAIN_THREAD_TASK ends here with result 0.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0);

    HWND m_hWnd = nullptr;

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
} // namespace SOUI
