#pragma once
// Stands in for the main window until it is built: a window of the main window's class and title
// that says in English that the program has started and the main window is still to come.
#include "platform/win/WinUser.h"

class CPlaceholderMainWnd
{
public:
    static constexpr const wchar_t* kClassName = L"MainClsVNPhoneMirrorOvs";
    static constexpr const wchar_t* kTitle = L"Selvarinth Screen Mirroring";

    // Creates the (hidden) window on the calling thread; closing it posts WM_QUIT.
    HWND Create();
    HWND Handle() const { return m_hwnd; }

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static void Paint(HWND hwnd);

    HWND m_hwnd = nullptr;
};
