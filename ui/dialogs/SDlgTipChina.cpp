/*
 * Builds a message box from a layout template and fits it to its text. The setters only store
 * texts and options; WM_INITDIALOG finds the template's widgets by name, fills them, lets the base
 * handle the message, then widens and places the window. Since the content is made at that point,
 * texts and options must be set before the box runs. Button commands arrive in HandleEvent, where
 * a callback may refuse to let the box end.
 */
#include "ui/dialogs/SDlgTipChina.h"

#include "platform/soui/base/SUnits.h"
#include "platform/soui/res/SUiContext.h"
#include "ui/KitTextHelpers.h"
#include "ui/startup/UiTheme.h"
#include "utility/TextFormat.h"
#include "utility/WindowHelpers.h"

namespace SOUI
{
namespace
{
constexpr const wchar_t* kTemplate = L"LAYOUTGLOBAL:XML_TIP";
constexpr const wchar_t* kTextClass = L"cls_tip_txt";

// Four margins of a "l,t,r,b" (or one value for all) text.
CRect Margins(const SStringW& value)
{
    std::vector<int> v;
    if (!ParseIntList(value, v) || v.empty())
        return CRect();
    // Fewer than four values means the first one for all sides: "8" gives 8,8,8,8 and "4,6" gives
    // 4,4,4,4. Text that is no list of numbers gives zero margins.
    if (v.size() < 4)
        return CRect(v[0], v[0], v[0], v[0]);
    return CRect(v[0], v[1], v[2], v[3]);
}

// The inner margins the text class gives a paragraph.
CRect ClassMargins(const SStringW& cls)
{
    SAttrList attrs;
    if (!SUiContext::Get().Styles().GetStyle(cls, attrs))
        return CRect();
    CRect m;
    // The loop does not stop at a match, so when a class carries both attributes the later one
    // counts.
    for (const auto& [k, v] : attrs)
        if (StrEqualNoCase(k, L"inset") || StrEqualNoCase(k, L"padding"))
            m = Margins(v);
    return m;
}
} // namespace

SDlgTipChina::SDlgTipChina() : SDlgBase(kTemplate)
{
    m_styleName = GetUiThemeName();
}

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText)
    : SDlgTipChina()
{
    m_title = title;
    m_okText = okText;
    m_noText = noText;
}

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& text1, const SStringW& text2,
                           const SStringW& iconSkin, const SStringW& okText, const SStringW& noText)
    : SDlgTipChina(title, okText, noText)
{
    m_iconSkin = iconSkin;
    // Either text may be empty: it is stored like the others, but BuildContent makes no widget for
    // it.
    AddText(text1);
    AddText(text2);
}

void SDlgTipChina::SetWndText(SWindow* wnd, const SStringW& text)
{
    if (!wnd)
        return;
    wnd->SetWindowText(text);
    wnd->SetAttribute(L"tip", text, FALSE);
    // An empty text collapses the widget to nothing; any other lets it size itself to its content
    // again.
    wnd->SetAttribute(L"size", text.empty() ? L"0,0" : L"-1,-1", FALSE);
}

BOOL SDlgTipChina::InitFromXml(SXmlNode node)
{
    // Kept unscaled; EnforceMinWidth brings them to the window's scale together with the minimum
    // width.
    const CRect margins = Margins(node.Child(L"root").Attribute(L"padding"));
    m_rootMarginLeft = margins.left;
    m_rootMarginRight = margins.right;
    return SDlgBase::InitFromXml(node);
}

BOOL SDlgTipChina::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID)
{
    if (uMsg != WM_INITDIALOG)
        return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    m_titleName = FindChildByName(L"title_name");
    m_btnOk = FindChildByName(L"btn_ok");
    m_btnNo = FindChildByName(L"btn_no");
    m_btnClose = FindChildByName(L"btn_close");
    m_imgTip = FindChildByName(L"img_tip");
    m_bkgnd = FindChildByName(L"wnd_bkgnd");
    m_wndTip = FindChildByName(L"wnd_tip");
    // The content is measured at 100 %, so it is built before the base handles the message and
    // scales the window. The minimum width and the position depend on the scaled size and must
    // follow.
    BuildContent();
    LRESULT ignored = 0;
    SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, ignored, dwMsgMapID);
    EnforceMinWidth();
    PlaceWindow();
    m_built = true;
    // The size is settled: the layout keeps it from now on.
    RECT rc;
    GetWindowRect(hWnd, &rc);
    GetRoot()->SetAttribute(L"width", StrFormat(L"%d", static_cast<int>(rc.right - rc.left)), FALSE);
    GetRoot()->SetAttribute(L"height", StrFormat(L"%d", static_cast<int>(rc.bottom - rc.top)), FALSE);
    if (m_bkgnd)
        m_bkgnd->SetAttribute(L"size", L"-2,-2", FALSE);
    lResult = 1;
    return TRUE;
}

void SDlgTipChina::BuildContent()
{
    if (m_titleName)
        m_titleName->SetWindowText(m_title);
    SetWindowTextW(m_hWnd, m_title.c_str());
    if (m_imgTip)
    {
        m_imgTip->SetAttribute(L"skin", m_iconSkin, FALSE);
        if (m_iconSkin.empty())
            m_imgTip->SetAttribute(L"extend", L"0,0,0,0", FALSE);
    }
    if (!m_wndTip)
        return;
    if (m_center)
        m_wndTip->SetAttribute(L"gravity", L"center", FALSE);
    int width = 0, height = 0;
    // The number of paragraphs that still add to the height. Those past the limit are created all
    // the same and count for the width, but not for the height.
    int counted = m_lineLimit > 0 ? m_lineLimit : static_cast<int>(m_paragraphs.size());
    const SStringW markup = StrFormat(m_useEdit ? L"<edit class=\"cls_tip_txt\" %s/>" : L"<window class=\"cls_tip_txt\" %s/>",
                                      m_center ? L"align=\"center\"" : L"align=\"left\"");
    const CRect m = ClassMargins(kTextClass);
    auto addParagraph = [&](const SStringW& text)
    {
        // Success alone does not prove that a child was added. Without the count check, back()
        // could return an earlier paragraph and overwrite its text.
        const size_t before = m_wndTip->Children().size();
        if (!m_wndTip->CreateChildren(markup) || m_wndTip->Children().size() == before)
            return CSize();
        SWindow* child = m_wndTip->Children().back();
        child->SetWindowText(text);
        child->SetAttribute(L"tip", text, FALSE);
        const CSize s = CalcTextSize(child, text);
        // The paragraph takes its text's room (in layout units: the box is built at 100 %).
        child->SetAttribute(L"size", StrFormat(L"%d,%d", static_cast<int>(s.cx + m.left + m.right),
                                               static_cast<int>(s.cy + m.top + m.bottom)),
                            FALSE);
        return s;
    };
    for (const SStringW& text : m_paragraphs)
    {
        if (text.empty())
            continue;
        const CSize s = addParagraph(text);
        if (counted > 0)
        {
            height += s.cy + m.top + m.bottom;
            --counted;
        }
        width = std::max<int>(width, s.cx + m.left + m.right);
    }
    // With a limit of 2 and three paragraphs, each 20 high with margins of 5 above and below,
    // height is 2 * (20 + 10) = 60 and the text area is fixed at that.
    const bool heightLimited = m_lineLimit != -1 && m_lineLimit < static_cast<int>(m_paragraphs.size());
    if (heightLimited || width > m_maxWidth)
    {
        // Only the side that exceeds its bound is fixed; -1 leaves the other to the content. A
        // width of 950 without a line limit gives "800,-1", a width of 500 with a limited height
        // of 60 gives "-1,60".
        m_wndTip->SetAttribute(L"size", StrFormat(L"%s,%s", StrFormat(L"%d", width > m_maxWidth ? m_maxWidth : -1).c_str(),
                                                  StrFormat(L"%d", heightLimited ? height : -1).c_str()),
                               FALSE);
        m_wndTip->SetAttribute(L"viewSize", L"-2,-1", FALSE);
    }
    // With no paragraph to show, a line of blanks keeps the text area from collapsing.
    if (m_wndTip->Children().empty())
        addParagraph(SStringW(28, L' '));
    for (auto [btn, text] : {std::pair{m_btnOk, &m_okText}, std::pair{m_btnNo, &m_noText}})
    {
        if (!btn)
            continue;
        btn->SetWindowText(*text);
        btn->SetAttribute(L"tip", *text, FALSE);
        // A button without a label is hidden, so an empty text is how a caller asks for a box with
        // one button.
        btn->SetVisible(text->empty() ? FALSE : TRUE, TRUE);
    }
    // The box fits its new content (laid out once, so each window knows its content's size).
    GetRoot()->UpdateLayout();
    const CSize fit = GetRoot()->MeasureSize(CSize());
    // A measurement that yields nothing leaves the window at the size it has.
    if (fit.cx > 0 && fit.cy > 0)
        SetWindowPos(m_hWnd, nullptr, 0, 0, fit.cx, fit.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetRoot()->UpdateLayout();
}

void SDlgTipChina::EnforceMinWidth()
{
    SWindow* root = GetRoot();
    root->UpdateLayout();
    const int scale = root->GetScale();
    // All three parts are scaled before they are added: a minimum of 320 with root margins of 10
    // on each side needs 480 + 15 + 15 = 510 pixels at 150 %.
    const int minWidth = ScaleByPercent(m_minWidth, scale) + ScaleByPercent(m_rootMarginLeft, scale) +
                         ScaleByPercent(m_rootMarginRight, scale);
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    if (rc.right - rc.left >= minWidth)
        return;
    rc.right = rc.left + minWidth;
    // The content and the text area must fill their parents now, or they would stay at their
    // narrower width inside the widened window.
    if (SWindow* content = FindChildByName(L"wnd_content"))
        content->SetAttribute(L"width", L"-2", FALSE);
    if (m_wndTip)
        m_wndTip->SetAttribute(L"width", L"-2", FALSE);
    MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void SDlgTipChina::PlaceWindow()
{
    // A box without an owner is centred on the desktop.
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    CenterWindowOnWindow(m_hWnd, owner ? owner : GetDesktopWindow(), false, true);
}

bool SDlgTipChina::HandleEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (e->id == EVT_CMD && sender)
    {
        // Names are checked before the base looks at ids, because the base ends the dialog without
        // asking the callbacks.
        const SStringW name = sender->GetName();
        bool handled = true;
        if (name == L"btn_close")
            EndDialog(8);
        else if (name == L"btn_no")
        {
            // No callback counts as consent. One that returns false keeps the box open, and the
            // click is still consumed.
            if (!m_noCallback || m_noCallback())
                EndDialog(2);
        }
        else if (name == L"btn_ok")
        {
            if (!m_okCallback || m_okCallback())
                EndDialog(1);
        }
        else
            handled = false;
        if (handled)
        {
            e->bubbleUp = false;
            return true;
        }
    }
    return SDlgBase::HandleEvent(e);
}
} // namespace SOUI
