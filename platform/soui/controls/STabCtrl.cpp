/*
 * Shows one page of a tab control at a time. No list of pages is kept: each query collects them
 * from the children, so indexes shift when a page is added or removed. m_cur holds the selection,
 * and UpdatePages brings the pages' visibility in line with it. While loading, the selection is
 * only stored, and InitFromXml applies it after the base has done its part.
 */
#include "platform/soui/controls/STabCtrl.h"

namespace SOUI
{
STabPage::STabPage()
{
    // A page fills its tab control unless its layout says otherwise.
    SetAttribute(L"pos", L"0,0,-0,-0", TRUE);
}

BOOL STabPage::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

HRESULT STabPage::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"title")
    {
        m_title = value;
        return S_FALSE;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

BOOL STabCtrl::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

std::vector<STabPage*> STabCtrl::Pages() const
{
    std::vector<STabPage*> pages;
    // Children of other classes are skipped, so a page index can differ from the child index.
    for (SWindow* c : Children())
        if (auto* p = dynamic_cast<STabPage*>(c))
            pages.push_back(p);
    return pages;
}

int STabCtrl::GetItemCount() const
{
    return static_cast<int>(Pages().size());
}

STabPage* STabCtrl::GetItem(int index) const
{
    const std::vector<STabPage*> pages = Pages();
    return index >= 0 && index < static_cast<int>(pages.size()) ? pages[index] : nullptr;
}

int STabCtrl::GetPageIndex(const SStringW& name) const
{
    const std::vector<STabPage*> pages = Pages();
    // An empty name finds nothing, even if a page has no name; of two pages with the same name the
    // first is taken.
    for (size_t i = 0; i < pages.size(); ++i)
        if (!name.empty() && pages[i]->GetName() == name)
            return static_cast<int>(i);
    return -1;
}

BOOL STabCtrl::InitFromXml(SXmlNode node)
{
    if (!SWindow::InitFromXml(node))
        return FALSE;
    UpdatePages();
    return TRUE;
}

void STabCtrl::UpdatePages()
{
    const std::vector<STabPage*> pages = Pages();
    // A selection past the end falls back to the last page: 5 with three pages becomes 2.
    if (m_cur >= static_cast<int>(pages.size()))
        m_cur = pages.empty() ? 0 : static_cast<int>(pages.size()) - 1;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        const BOOL show = static_cast<int>(i) == m_cur ? TRUE : FALSE;
        if (pages[i]->IsVisible(FALSE) != show)
            pages[i]->SetVisible(show);
    }
    // A page shown now was not laid out while hidden.
    if (!GetWindowRect().IsRectEmpty())
        UpdateLayout();
    Invalidate();
}

BOOL STabCtrl::SetCurSel(int index)
{
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    m_cur = index;
    UpdatePages();
    return TRUE;
}

BOOL STabCtrl::SetCurSel(const SStringW& pageName)
{
    // An unknown name arrives as -1, which the other overload refuses.
    return SetCurSel(GetPageIndex(pageName));
}

HRESULT STabCtrl::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"cursel")
    {
        int v = 0;
        // A negative number fails even while loading; one beyond the pages is then accepted and
        // brought into range by UpdatePages.
        if (!TryParseInt(value, v) || v < 0)
            return E_FAIL;
        if (bLoading)
            m_cur = v; // the pages follow once they are read
        else if (!SetCurSel(v))
            return E_FAIL;
        return S_FALSE;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}
} // namespace SOUI
