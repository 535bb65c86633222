#pragma once
// Window messages and timers of the dialog kit; the application's table of ids includes this.
#include "platform/win/WinUser.h"

// Asks an owner for the shadow around its window: wParam a bool* (answered), lParam a
// SHADOW_RECT_INFO* the owner fills.
constexpr UINT UM_GET_SHADOW_RECT = WM_USER + 151;
static_assert(UM_GET_SHADOW_RECT == 1175);
// Sent to the host when a real-window control made its native window: wParam the control,
// lParam the set-parent flag.
constexpr UINT UM_REALWND_CREATED = WM_USER + 369;
static_assert(UM_REALWND_CREATED == 1393);

// Keeps a modal dialog's owner mask over its owner.
constexpr UINT_PTR TIMER_DLG_MASK = 2022072717;

struct SHADOW_RECT_INFO
{
    int cornerWidth = -1;
    int cornerHeight = -1;
    bool valid = false;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
