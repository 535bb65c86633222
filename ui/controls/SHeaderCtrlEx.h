#pragma once
// The program's column header ("header2"): columns read from the layout, whose widths become
// weights that share out the header's width when "matchParent" is 1, and a divider skin drawn
// between the columns (and after the last with "dividerRight").
#include "platform/soui/controls/SHeaderCtrl.h"

#include <vector>

namespace SOUI
{
class SHeaderCtrlEx : public SHeaderCtrl
{
public:
    SHeaderCtrlEx();

    static const wchar_t* GetClassName() { return L"header2"; }
    static int GetClassType() { return 1; } // a window
    static const wchar_t* BaseClassName() { return L"header"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    using SWindow::CreateChildren;
    // The columns of <items>; FALSE without it.
    BOOL CreateChildren(SXmlNode node) override;
    // Shares the client width out by the weights (a size change does it with matchParent 1).
    void ResizeColumnsByWeight();
    int GetMatchParent() const { return m_matchParent; }
    const std::vector<int>& GetWeights() const { return m_weights; }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* pItem) override;
    void OnScaleChanged(int scale) override;

private:
    std::vector<int> m_weights;
    int m_matchParent = 0;
    bool m_dividerRight = false;
    SStringW m_dividerSkinName;
    CAutoRefPtr<ISkinObj> m_dividerSkin;
    int m_lastWidth = -1;
};
} // namespace SOUI
