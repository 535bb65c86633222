#pragma once
// DPI scaling mixed into a window class T (which has m_hWnd and GetRoot()): a dialog is scaled
// from its 100 % design size around its centre when it starts, and follows the display's DPI.
#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SWindow.h"
#include "ui/dialogs/DpiFunctions.h"

#include <algorithm>

namespace SOUI
{
template <class T>
class SDpiHandler
{
public:
    virtual ~SDpiHandler() = default;

    // Rescales the layout to scale and places the window at target's top left with its size
    // scaled, never below the minimum size at that scale.
    virtual BOOL ApplyScale(int scale, const RECT& target)
    {
        T* self = static_cast<T*>(this);
        SWindow* root = self->GetRoot();
        const int current = root->GetScale();
        if (scale == current || current <= 0)
            return FALSE;
        RECT rc{0, 0, 0, 0};
        GetWindowRect(self->m_hWnd, &rc);
        const float factor = static_cast<float>(scale) / static_cast<float>(current);
        const int width = static_cast<int>(static_cast<float>(rc.right - rc.left) * factor);
        const int height = static_cast<int>(static_cast<float>(rc.bottom - rc.top) * factor);
        root->SendSwndMessage(UM_SET_SCALE, static_cast<WPARAM>(scale));
        // The host answers its minimum from "minsize" at the scale it now has.
        MINMAXINFO mmi{};
        SendMessageW(self->m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        return SetWindowPos(self->m_hWnd, nullptr, target.left, target.top,
                            std::max<int>(width, mmi.ptMinTrackSize.x), std::max<int>(height, mmi.ptMinTrackSize.y),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Never consumes the message; sets the result to 0 for the two it acts on.
    bool ProcessDpiMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        if (msg == WM_INITDIALOG)
        {
            const int scale = NormalizeScale(GetWindowDpiPercent(hwnd));
            RECT rc{0, 0, 0, 0};
            GetWindowRect(hwnd, &rc);
            const int width = (rc.right - rc.left) * scale / 100, height = (rc.bottom - rc.top) * scale / 100;
            const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
            const RECT target{cx - width / 2, cy - height / 2, cx - width / 2 + width, cy - height / 2 + height};
            ApplyScale(scale, target);
            result = 0;
        }
        else if (msg == WM_DPICHANGED)
        {
            OnDpiChanged(static_cast<WORD>((wParam >> 16) & 0xFFFF), reinterpret_cast<const RECT*>(lParam));
            result = 0;
        }
        return false;
    }

    void OnDpiChanged(WORD dpi, const RECT* suggested)
    {
        if (!suggested)
            return;
        ApplyScale(NormalizeScale(static_cast<int>(dpi) * 100 / 96), *suggested);
    }
};
} // namespace SOUI
