#pragma once
// "scrollview": a panel whose children live in a view ("viewSize") larger than the client area.
// The view's origin is the bars' positions; children are laid out in the view and shown moved by
// the origin, clipped to the client area, and the mouse finds them where they are shown.
// "viewSize" items: a size, -1 (as large as the content) or -2 (as large as the client area);
// without it the view is the client area.
#include "platform/soui/controls/SPanel.h"

namespace SOUI
{
class SScrollView : public SPanel
{
public:
    static const wchar_t* GetClassName() { return L"scrollview"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // A view of a fixed size (pixels); the layout follows.
    void SetViewSize(const CSize& size);
    CSize GetViewSize() const { return m_viewSize; }
    // Scrolls the view so that this view point is at the client's top-left (clamped).
    void SetViewOrigin(const CPoint& origin);
    CPoint GetViewOrigin() const { return CPoint(GetScrollPos(FALSE), GetScrollPos(TRUE)); }
    // Size -1 fits the content: the children's sizes (stacked in a vbox or hbox) and the padding.
    CSize GetDesiredSize() const override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnScrollPosChanged(BOOL bVertical) override;
    void ArrangeChildren(SLayoutNode& node, const CRect& area, int scale) override;

private:
    // One axis of the view: the text as written ("-1", "-2", a size) or empty (the client's).
    SStringW m_viewW, m_viewH;
    CSize m_viewSize;
    bool m_arranging = false;
};
} // namespace SOUI
