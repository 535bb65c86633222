#pragma once
// "link": underlined text; a click opens "href" (when set) through the desktop and fires 10000.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SLink : public SWindow
{
public:
    SLink();
    static const wchar_t* GetClassName() { return L"link"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    SStringW GetHref() const { return m_href; }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnClick() override;
    void OnPaint(IRenderTarget* rt) override;

    SStringW m_href;
};
} // namespace SOUI
