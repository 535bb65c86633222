#pragma once
// "tabctrl" with its "page" children: the pages fill the control and one of them is shown, the
// one at "curSel" (0 unless given). Tabs here have no strip of titles: the program switches the
// pages from buttons of its own.
#include "platform/soui/core/SWindow.h"

#include <vector>

namespace SOUI
{
class STabPage : public SWindow
{
public:
    STabPage();
    static const wchar_t* GetClassName() { return L"page"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    SStringW GetTitle() const { return TrText(m_title); }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

private:
    SStringW m_title;
};

class STabCtrl : public SWindow
{
public:
    STabCtrl() = default;
    static const wchar_t* GetClassName() { return L"tabctrl"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    BOOL InitFromXml(SXmlNode node) override;

    int GetItemCount() const;
    STabPage* GetItem(int index) const;
    // The page's index, or -1.
    int GetPageIndex(const SStringW& name) const;
    int GetCurSel() const { return m_cur; }
    // Shows that page and hides the others; FALSE (nothing changes) outside the pages.
    BOOL SetCurSel(int index);
    BOOL SetCurSel(const SStringW& pageName);
    // Pages added or removed in code are shown again by the selection.
    void UpdatePages();

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

private:
    std::vector<STabPage*> Pages() const;
    int m_cur = 0;
};
} // namespace SOUI
