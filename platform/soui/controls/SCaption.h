#pragma once
// "caption": a title area. A press starts the host's own move loop (the host follows the mouse
// until the button is released); a double click maximises the host or restores it when the host
// can be resized ("resizable", or a maximise box in its style).
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SCaption : public SWindow
{
public:
    SCaption() = default;
    static const wchar_t* GetClassName() { return L"caption"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};
} // namespace SOUI
