/*
 * Adds the keyboard to a clickable window: Space and Enter call the virtual OnClick, so a derived
 * control that overrides it gets the keys as well.
 */
#include "platform/soui/controls/SButton.h"

#include "platform/win/VirtualKeys.h"

namespace SOUI
{
SButton::SButton()
{
    SetAttribute(L"align", L"center", TRUE);
    SetFocusable(TRUE);
}

BOOL SButton::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

BOOL SButton::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == WM_KEYDOWN && (wParam == VK_SPACE || wParam == VK_RETURN))
    {
        // The key is consumed even when the button is disabled.
        result = 0;
        if (!IsDisabled(TRUE))
            OnClick();
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SButton::OnClick()
{
    FireCommand();
}
} // namespace SOUI
