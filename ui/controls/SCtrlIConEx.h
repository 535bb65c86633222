#pragma once
// The program's icon control ("iconex"): an icon resource loaded at the size "src2" gives
// ("ICON_LOGO:24" is 24 px at 100 %), reloaded when the window's scale changes, and drawn centred
// with its aspect ratio kept.
#include "platform/soui/controls/SIconWnd.h"
#include "ui/controls/IconCore.h"

namespace SOUI
{
class SCtrlIConEx : public SIconWnd
{
public:
    static const wchar_t* GetClassName() { return L"iconex"; }
    static int GetClassType() { return 1; } // a window
    static const wchar_t* BaseClassName() { return L"icon"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // Shows an icon the caller keeps; "src2" no longer applies.
    void SetIcon(IBitmap* icon);
    const IconCore& Core() const { return m_core; }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

private:
    IconCore m_core;
};
} // namespace SOUI
