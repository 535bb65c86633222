#pragma once
// The frosted-glass window ("ctrlblurwindow"): after the ordinary window painting it blurs what
// has been painted beneath its client rectangle.
#include "platform/soui/core/SWindow.h"
#include "ui/controls/BlurWindowCore.h"

namespace SOUI
{
class SCtrlBlurWindow : public SWindow
{
public:
    static const wchar_t* GetClassName() { return L"ctrlblurwindow"; }
    static int GetClassType() { return 1; } // a window
    static const wchar_t* BaseClassName() { return L"window"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    float GetBlurRadius() const { return m_core.Radius(); }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnPaint(IRenderTarget* rt) override;

private:
    BlurWindowCore m_core;
};
} // namespace SOUI
