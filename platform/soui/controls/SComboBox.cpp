/*
 * Shows the chosen item with a drop button and, on a press, runs the list of items in a modal
 * pop-up. DropDown builds a SComboListWnd on its own stack; the SComboList inside reads items,
 * heights and font straight from the combo box. The list ends the pop-up with a code, DropDown
 * turns it back into an index, and SetCurSel stores that and fires the change event. The combo box
 * can be destroyed during the modal loop, so both sides test a shared alive flag before they touch
 * it again.
 */
#include "platform/soui/controls/SComboBox.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/base/SUnits.h"
#include "platform/soui/controls/SPopupWnd.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/VirtualKeys.h"

#include <algorithm>

namespace SOUI
{
namespace
{
const COLORREF kListBkgnd = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
const COLORREF kListBorder = RGBA(0xBB, 0xBB, 0xBB, 0xFF);
const COLORREF kHotColor = RGBA(0xE5, 0xF1, 0xFB, 0xFF);
const COLORREF kSelText = RGBA(0x1E, 0x6F, 0xD9, 0xFF);
const COLORREF kGrayText = RGBA(0xA0, 0xA0, 0xA0, 0xFF);
} // namespace

// The drop-down list: one window painting the items, scrolled by the wheel and the keys. It ends
// its pop-up with the chosen index + 1 (0 is a cancel).
class SComboList : public SWindow
{
public:
    // The flag is shared, so it can still be read after the combo box is gone. The hot item starts
    // at the selection, which is -1 when nothing is chosen.
    explicit SComboList(SComboBox* combo) : m_combo(combo), m_comboAlive(combo->AliveFlag())
    {
        SetAttribute(L"pos", L"0,0,-0,-0", TRUE);
        m_hot = combo->GetCurSel();
    }
    // The combo box went away while its list was open (its host was destroyed): the list ends.
    bool ComboGone()
    {
        if (*m_comboAlive)
            return false;
        if (auto* popup = SPopupWnd::Current())
            popup->EndPopup(0);
        return true;
    }
    int Hot() const { return m_hot; }
    // Makes an item hot and scrolls just far enough to show all of it. An index beyond either end
    // stops at that end. With 24 pixel items and a view of 100, item 4 ends at 120, so m_top
    // becomes 20.
    void SetHot(int index)
    {
        if (ComboGone())
            return;
        m_hot = std::clamp(index, 0, std::max(0, m_combo->GetCount() - 1));
        // Keep the hot item in view.
        const int h = m_combo->GetItemHeightPx(), view = std::max(1, GetWindowRect().Height() - 2);
        if (m_hot * h < m_top)
            m_top = m_hot * h;
        else if ((m_hot + 1) * h > m_top + view)
            m_top = (m_hot + 1) * h - view;
        Invalidate();
    }
    void ScrollTo(int top)
    {
        if (ComboGone())
            return;
        const int h = m_combo->GetItemHeightPx(), view = std::max(1, GetWindowRect().Height() - 2);
        // A list shorter than the view has a largest offset of 0 and doesn't scroll.
        m_top = std::clamp(top, 0, std::max(0, m_combo->GetCount() * h - view));
        Invalidate();
    }
    int TopPx() const { return m_top; }
    // Gives the item under a point, or -1 on the top or bottom frame line, outside the window or
    // below the last item. It doesn't test the alive flag itself, so callers must have done so.
    // With m_top 20 and 24 pixel items, a point 10 pixels below the frame line gives 30 / 24, item
    // 1.
    int IndexAt(POINT p) const
    {
        const CRect rc = GetWindowRect();
        if (p.x < rc.left || p.x >= rc.right || p.y < rc.top + 1 || p.y >= rc.bottom - 1)
            return -1;
        const int i = (p.y - rc.top - 1 + m_top) / std::max(1, m_combo->GetItemHeightPx());
        return i < m_combo->GetCount() ? i : -1;
    }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        // Means something only for the mouse messages below; the other cases don't use it.
        const POINT p = PointOf(lParam);
        if (ComboGone())
            return TRUE;
        switch (msg)
        {
        case WM_MOUSEMOVE:
            // Over a place without an item the last hot item stays, and moves within one item
            // cause no repaint.
            if (const int i = IndexAt(p); i >= 0 && i != m_hot)
                SetHot(i);
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            m_pressed = true;
            return TRUE;
        case WM_LBUTTONUP:
            // The release of the press that opened the list chooses nothing.
            if (m_pressed)
                if (const int i = IndexAt(p); i >= 0)
                    if (auto* popup = SPopupWnd::Current())
                        popup->EndPopup(i + 1);
            return TRUE;
        case WM_MOUSEWHEEL:
        {
            // The high word is signed, and one wheel notch is 120. A delta of 240 is 2 steps and
            // scrolls up by 6 items; less than a full notch gives 0.
            const int steps = static_cast<short>((wParam >> 16) & 0xFFFF) / 120;
            ScrollTo(m_top - steps * 3 * m_combo->GetItemHeightPx());
            return TRUE;
        }
        default:
            return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        }
    }

    void OnPaint(IRenderTarget* rt) override
    {
        const CRect rc = GetWindowRect();
        rt->FillSolidRect(rc, kListBkgnd);
        if (ComboGone())
            return;
        const int h = m_combo->GetItemHeightPx();
        const int margin = ScaleByPercent(6, GetScale());
        CRect inner(rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1);
        rt->PushClipRect(inner);
        CAutoRefPtr<IFont> oldFont = rt->GetCurrentFont();
        rt->SetFont(m_combo->GetFont());
        // Starts at the first item that is at least partly in view. With m_top 30 and 24 pixel
        // items that is item 1, drawn 6 pixels above the inner area, where the clip cuts it.
        for (int i = std::max(0, m_top / std::max(1, h)); i < m_combo->GetCount(); ++i)
        {
            const int top = inner.top + i * h - m_top;
            if (top >= inner.bottom)
                break;
            CRect item(inner.left, top, inner.right, top + h);
            if (i == m_hot)
                rt->FillSolidRect(item, kHotColor);
            CRect box(item.left + margin, item.top, item.right - margin, item.bottom);
            const COLORREF old = rt->SetTextColor(i == m_combo->GetCurSel() ? kSelText : RGBA(0x33, 0x33, 0x33, 0xFF));
            rt->DrawText(m_combo->GetItemText(i), &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
            rt->SetTextColor(old);
        }
        rt->SetFont(oldFont);
        // The frame lies outside the inner area, so the clip must go before it is drawn.
        rt->PopClip();
        // The frame.
        rt->FillSolidRect(CRect(rc.left, rc.top, rc.right, rc.top + 1), kListBorder);
        rt->FillSolidRect(CRect(rc.left, rc.bottom - 1, rc.right, rc.bottom), kListBorder);
        rt->FillSolidRect(CRect(rc.left, rc.top, rc.left + 1, rc.bottom), kListBorder);
        rt->FillSolidRect(CRect(rc.right - 1, rc.top, rc.right, rc.bottom), kListBorder);
    }

private:
    SComboBox* m_combo;
    std::shared_ptr<const bool> m_comboAlive;
    int m_hot = -1;
    int m_top = 0;
    bool m_pressed = false;
};

// The pop-up around the list. It takes the keys while the list is open and turns them into moves
// of the hot item or an end code.
class SComboListWnd : public SPopupWnd
{
public:
    explicit SComboListWnd(SComboBox* combo) : m_list(new SComboList(combo)) { GetRoot()->InsertChild(m_list); }
    SComboList* List() { return m_list; }

protected:
    BOOL OnPopupKey(const MSG& msg) override
    {
        // Characters and key releases are consumed too, so that they don't reach the window
        // behind; other messages pass.
        if (msg.message != WM_KEYDOWN)
            return msg.message == WM_CHAR || msg.message == WM_KEYUP; // the list has the keys now
        switch (msg.wParam)
        {
        case VK_UP:
            m_list->SetHot(m_list->Hot() - 1);
            return TRUE;
        case VK_DOWN:
            m_list->SetHot(m_list->Hot() + 1);
            return TRUE;
        case VK_RETURN:
            // With no hot item Hot() is -1, so the code is 0, which is a cancel.
            EndPopup(m_list->Hot() + 1);
            return TRUE;
        // Keys without a meaning here are swallowed as well.
        default:
            return TRUE;
        }
    }

private:
    SComboList* m_list;
};

BOOL SComboBox::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

// The base class goes first, then the items are read. A "cursel" that came while the list was
// still empty waits in m_pendingSel and is applied here once the items exist; one out of range is
// dropped.
BOOL SComboBox::InitFromXml(SXmlNode node)
{
    if (!SWindow::InitFromXml(node))
        return FALSE;
    for (SXmlNode items : node.Children())
        if (StrEqualNoCase(items.Name(), L"items"))
            for (SXmlNode it : items.Children())
                if (StrEqualNoCase(it.Name(), L"item"))
                    m_items.push_back(Item{it.Attribute(L"text"), static_cast<LPARAM>(ParseInt(it.Attribute(L"data")))});
    // The layout's own selection is no change to report.
    if (m_pendingSel >= 0 && m_pendingSel < GetCount())
        m_cur = m_pendingSel;
    m_pendingSel = -1;
    return TRUE;
}

HRESULT SComboBox::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    int v = 0;
    if (name == L"cursel")
    {
        if (!TryParseInt(value, v))
            return E_FAIL;
        // SetCurSel would refuse any index of 0 or more while there are no items.
        if (bLoading && m_items.empty())
            m_pendingSel = v;
        else
            SetCurSel(v);
        return S_FALSE;
    }
    // These are kept as written and scaled when used, so a change of scale needs no update here.
    if (name == L"itemheight" || name == L"dropheight" || name == L"textmargin")
    {
        if (!TryParseInt(value, v) || v < 0)
            return E_FAIL;
        (name == L"itemheight" ? m_itemHeight : name == L"dropheight" ? m_dropHeight : m_textMargin) = v;
        Invalidate();
        return S_FALSE;
    }
    if (name == L"btnskin" || name == L"dropdownskin")
    {
        // Fetched at 100 %; OnPaint scales the button skin to the window.
        CAutoRefPtr<ISkinObj> skin = SUiContext::Get().Skins().GetSkin(value, 100);
        if (!skin)
            return E_FAIL;
        (name == L"btnskin" ? m_btnSkin : m_dropSkin) = skin;
        Invalidate();
        return S_FALSE;
    }
    if (name == L"dropdown")
        return S_FALSE; // always a list: the text is not edited
    // Kept for the combo box's own drawing, then passed on to the base class as well.
    if (name == L"colortext")
        ParseColor(value, m_colorText, &SUiContext::Get().Colors());
    return SWindow::OnAttribute(name, value, bLoading);
}

// Accepts -1 for no selection. Choosing the present item again succeeds without an event, so
// handlers hear of real changes only.
BOOL SComboBox::SetCurSel(int index)
{
    if (index < -1 || index >= GetCount())
        return FALSE;
    if (index == m_cur)
        return TRUE;
    // Stored before the event, so that a handler already reads the new selection.
    m_cur = index;
    Invalidate();
    EventCBSelChange e(this, index);
    FireEvent(e);
    return TRUE;
}

SStringW SComboBox::GetItemText(int index, BOOL bRawText) const
{
    if (index < 0 || index >= GetCount())
        return SStringW();
    return bRawText ? m_items[index].text : TrText(m_items[index].text);
}

int SComboBox::GetLBText(int index, SStringW& text) const
{
    // On a bad index the caller's text stays as it was.
    if (index < 0 || index >= GetCount())
        return -1; // CB_ERR
    text = GetItemText(index);
    return static_cast<int>(text.size());
}

LPARAM SComboBox::GetItemData(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[index].data : 0;
}

BOOL SComboBox::SetItemData(int index, LPARAM data)
{
    if (index < 0 || index >= GetCount())
        return FALSE;
    m_items[index].data = data;
    return TRUE;
}

int SComboBox::InsertItem(int index, const SStringW& text, LPARAM data)
{
    // A bad index, such as -1, means append, so callers should use the returned index.
    if (index < 0 || index > GetCount())
        index = GetCount();
    m_items.insert(m_items.begin() + index, Item{text, data});
    // The selection stays on the same item: with item 2 selected, inserting at 1 makes it 3. No
    // selection (-1) is below any index and stays.
    if (m_cur >= index)
        ++m_cur;
    Invalidate();
    return index;
}

BOOL SComboBox::DeleteString(int index)
{
    if (index < 0 || index >= GetCount())
        return FALSE;
    m_items.erase(m_items.begin() + index);
    // Deleting the selected item leaves none selected, and no event is fired. An item after the
    // deleted one moves down by one together with its index.
    if (m_cur == index)
        m_cur = -1;
    else if (m_cur > index)
        --m_cur;
    Invalidate();
    return TRUE;
}

void SComboBox::ResetContent()
{
    m_items.clear();
    m_cur = -1;
    Invalidate();
}

int SComboBox::GetItemHeightPx() const
{
    // At least 1 pixel, because "itemheight" may be 0 and the list divides by this.
    return std::max(1, ScaleByPercent(m_itemHeight, GetScale()));
}

int SComboBox::GetDropHeightPx() const
{
    // Never less than one item, so the list has something to show.
    return std::max(GetItemHeightPx(), ScaleByPercent(m_dropHeight, GetScale()));
}

// Opens the list and stays in its modal loop until it is closed. Nothing happens when it is
// already open, when there is no host window or when there are no items.
void SComboBox::DropDown()
{
    SHostWnd* host = SHostWnd::FromWindow(this);
    if (m_dropped || !host || !host->m_hWnd || GetCount() == 0)
        return;
    RECT win;
    ::GetWindowRect(host->m_hWnd, &win);
    CRect me = SWindow::GetWindowRect();
    // From the host's coordinates to the screen's, which the pop-up is placed in.
    me.OffsetRect(win.left, win.top);
    // No taller than the items need, plus 2 pixels for the frame lines: 3 items of 24 pixels
    // within a drop height of 200 give 74.
    const int listH = std::min(GetDropHeightPx(), GetCount() * GetItemHeightPx()) + 2;
    const CRect rc = SPopupWnd::Place(POINT{me.left, me.bottom}, CSize(me.Width(), listH), me.top);
    SComboListWnd popup(this);
    // The list paints with its own scale, so it must get the combo box's before it is shown.
    popup.GetRoot()->SendSwndMessage(UM_SET_SCALE, static_cast<WPARAM>(GetScale()));
    // Points to a local object, so it is valid only until the modal loop returns; CloseUp uses it
    // in between.
    m_list = &popup;
    m_dropped = true;
    Invalidate();
    // Copied to the stack now, because after the loop the member itself may be gone.
    const std::shared_ptr<const bool> alive = AliveFlag();
    const int code = popup.RunModal(host->m_hWnd, rc);
    if (!*alive)
        return; // the combo box went away while its list was open
    // The open state is cleared before SetCurSel, so an event handler finds the list closed and
    // may open it again.
    m_list = nullptr;
    m_dropped = false;
    Invalidate();
    if (code > 0)
        SetCurSel(code - 1);
}

void SComboBox::CloseUp()
{
    // Ends the list as a cancel. The selection stays, and DropDown does the clearing up when its
    // loop returns.
    if (m_list)
        m_list->EndPopup(0);
}

BOOL SComboBox::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Returns only after the list has closed, and the combo box may be gone by then, so
        // nothing of it is touched afterwards.
        DropDown();
        return TRUE;
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
        m_hover = msg == WM_MOUSEHOVER;
        Invalidate();
        return TRUE;
    default:
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
}

void SComboBox::OnPaint(IRenderTarget* rt)
{
    const CRect rc = SWindow::GetWindowRect();
    if ((GetBkgndColor() >> 24) != 0)
        rt->FillSolidRect(rc, GetBkgndColor());
    else
        rt->FillSolidRect(rc, kListBkgnd);
    // Without a skin, a plain frame.
    rt->FillSolidRect(CRect(rc.left, rc.top, rc.right, rc.top + 1), kListBorder);
    rt->FillSolidRect(CRect(rc.left, rc.bottom - 1, rc.right, rc.bottom), kListBorder);
    rt->FillSolidRect(CRect(rc.left, rc.top, rc.left + 1, rc.bottom), kListBorder);
    rt->FillSolidRect(CRect(rc.right - 1, rc.top, rc.right, rc.bottom), kListBorder);
    // Disabled wins over open, and open over hover.
    const int state = IsDisabled(TRUE) ? WndState_Disable : m_dropped ? WndState_PushDown : m_hover ? WndState_Hover : 0;
    // The button: a square at the right end.
    const int side = rc.Height();
    CRect btn(rc.right - side, rc.top, rc.right, rc.bottom);
    if (m_btnSkin)
    {
        CAutoRefPtr<ISkinObj> skin = m_btnSkin->Scale(GetScale());
        const CSize s = skin ? skin->GetSkinSize() : CSize();
        if (skin && s.cx > 0 && s.cy > 0)
        {
            const int x = btn.left + (btn.Width() - s.cx) / 2, y = btn.top + (btn.Height() - s.cy) / 2;
            // A skin with fewer states shows its last one in place of a missing state.
            skin->DrawByState(rt, CRect(x, y, x + s.cx, y + s.cy), std::min(state, skin->GetStates() - 1));
        }
    }
    else
    {
        // A small down arrow.
        const int cx = (btn.left + btn.right) / 2, cy = (btn.top + btn.bottom) / 2;
        // Each row is 2 pixels narrower than the one above: a 24 pixel button gives a = 4 and rows
        // of 8, 6, 4 and 2.
        const int a = std::max(2, side / 6);
        for (int i = 0; i < a; ++i)
            rt->FillSolidRect(CRect(cx - a + i, cy - a / 2 + i, cx + a - i, cy - a / 2 + i + 1),
                              RGBA(0x66, 0x66, 0x66, 0xFF));
    }
    const SStringW text = GetItemText(m_cur);
    if (text.empty())
        return;
    const int margin = ScaleByPercent(m_textMargin, GetScale());
    // Ends where the button begins, so a long text gets its ellipsis before it.
    CRect box(rc.left + margin, rc.top, btn.left, rc.bottom);
    CAutoRefPtr<IFont> oldFont = rt->GetCurrentFont();
    rt->SetFont(GetFont());
    const COLORREF old = rt->SetTextColor(IsDisabled(TRUE) ? kGrayText : m_colorText);
    rt->DrawText(text, &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    rt->SetTextColor(old);
    rt->SetFont(oldFont);
}
} // namespace SOUI
