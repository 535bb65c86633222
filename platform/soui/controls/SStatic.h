#pragma once
// "text": a window that shows its text and lets the mouse through to what lies beneath.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SStatic : public SWindow
{
public:
    SStatic();
    static const wchar_t* GetClassName() { return L"text"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
};
} // namespace SOUI
