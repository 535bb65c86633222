#pragma once
// "icon": shows an icon picture centred in its client area, shrunk with its aspect ratio when
// it is larger. "src" names the picture resource ("ICON:ICON_LOGO_32"); SetIcon gives one.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SIconWnd : public SWindow
{
public:
    SIconWnd();
    ~SIconWnd() override;
    static const wchar_t* GetClassName() { return L"icon"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // The icon shown (the window keeps a reference); null shows nothing.
    void SetIcon(IBitmap* icon);
    IBitmap* GetIcon() const { return m_theIcon; }
    CSize GetDesiredSize() const override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnPaint(IRenderTarget* rt) override;
    // Where the icon goes: its own size centred, or fitted when the client area is smaller.
    CRect IconRect(const CRect& client) const;

    CAutoRefPtr<IBitmap> m_theIcon;
};
} // namespace SOUI
