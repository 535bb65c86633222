/*
 * Keeps a text with a caret and an anchor, and turns character, key and mouse messages into edits
 * of it. ProcessSwndMessage is the way in: characters go to OnChar, keys to OnKeyDown, and presses
 * become positions through PosOfX. Typing, pasting and deleting all end in Insert, which works on
 * the range GetSel reports. Caret moves call KeepCaretInView so that m_scrollX follows, and
 * OnPaint and PosOfX both apply that scroll to the offsets XOfPos measures. Read-only is checked
 * in the character and key handlers, not in Insert.
 */
#include "platform/soui/controls/SEdit.h"

#include "platform/soui/render/STextMeasure.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SClipboard.h"
#include "platform/win/VirtualKeys.h"

#include <algorithm>

namespace SOUI
{
namespace
{
bool KeyHeld(int vk)
{
    // The high bit tells whether the key is down; the low bit is only the toggle state, so it is
    // masked off.
    return (GetKeyState(vk) & 0x8000) != 0;
}
} // namespace

SEdit::SEdit()
{
    SetFocusable(TRUE);
    SetAttribute(L"cursor", L"ibeam", TRUE);
}

SEdit::~SEdit() = default;

BOOL SEdit::IsClass(const wchar_t* name) const
{
    return name && (StrEqualNoCase(name, GetClassName()) || StrEqualNoCase(name, L"richedit")) ? TRUE
                                                                                              : SWindow::IsClass(name);
}

SStringW SEdit::GetWindowText(BOOL) const
{
    return m_content;
}

void SEdit::SetWindowText(const SStringW& text)
{
    m_content = text;
    // Both ends must move with the new content: Insert and Copy use them as offsets into the
    // string, and old values could lie past the end of a shorter text.
    m_caret = m_anchor = static_cast<long>(m_content.size());
    m_scrollX = 0;
    RequestLayout(); // a -1 size follows the text
    KeepCaretInView();
    Invalidate();
}

void SEdit::GetSel(long& start, long& end) const
{
    start = std::min(m_anchor, m_caret);
    end = std::max(m_anchor, m_caret);
}

void SEdit::SetSel(long start, long end)
{
    const long n = static_cast<long>(m_content.size());
    // A negative or too large end becomes the text length, so with 5 characters (0, -1) selects 0
    // to 5. A start beyond end is kept: (4, 2) puts the anchor at 4 and the caret at 2, and GetSel
    // reports 2 to 4.
    if (end < 0 || end > n)
        end = n;
    start = std::clamp(start, 0L, n);
    m_anchor = start;
    m_caret = end;
    KeepCaretInView();
    Invalidate();
}

void SEdit::ReplaceSel(const SStringW& text)
{
    Insert(text);
}

BOOL SEdit::IsCaretVisible() const
{
    return m_caretOn && IsFocused() ? TRUE : FALSE;
}

HRESULT SEdit::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"text")
    {
        SetWindowText(value);
        return S_OK;
    }
    if (name == L"readonly")
    {
        m_readOnly = ParseBool(value) ? TRUE : FALSE;
        return S_FALSE;
    }
    if (name == L"cuetext")
    {
        m_cueText = value;
        Invalidate();
        return S_FALSE;
    }
    if (name == L"cuecolor" || name == L"colorselection")
    {
        // Parsed into a local first, so a bad value leaves the current colour as it was.
        COLORREF c = 0;
        if (!ParseColor(value, c, &SUiContext::Get().Colors()))
            return E_FAIL;
        (name == L"cuecolor" ? m_cueColor : m_selColor) = c;
        Invalidate();
        return S_FALSE;
    }
    if (name == L"wordwrap")
        return SWindow::OnAttribute(L"multilines", value, bLoading);
    return SWindow::OnAttribute(name, value, bLoading);
}

// The one step by which typing, pasting and deleting change the text: the selected range is
// replaced and the caret lands behind the new text with nothing selected. With 2 to 5 selected,
// inserting "ab" leaves caret and anchor at 4. Callers acting for the user must check m_readOnly
// first.
void SEdit::Insert(const SStringW& text)
{
    long start = 0, end = 0;
    GetSel(start, end);
    m_content.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
    m_caret = m_anchor = start + static_cast<long>(text.size());
    RequestLayout();
    KeepCaretInView();
    RestartBlink();
    Invalidate();
}

void SEdit::DeleteSelection()
{
    // Replacing the selection with nothing removes it and leaves the caret at its start.
    Insert(SStringW());
}

void SEdit::MoveCaret(long to, bool extend)
{
    m_caret = std::clamp(to, 0L, static_cast<long>(m_content.size()));
    // Leaving the anchor where it is makes the range between it and the new caret the selection.
    if (!extend)
        m_anchor = m_caret;
    KeepCaretInView();
    RestartBlink();
    Invalidate();
}

void SEdit::Copy() const
{
    long start = 0, end = 0;
    GetSel(start, end);
    if (start == end)
        return;
    SClipboard::SetText(m_content.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

void SEdit::Paste()
{
    SStringW w = SClipboard::GetText();
    // A single-line edit drops line breaks without a space in their place, so "a", CR, LF, "b" is
    // pasted as "ab".
    if (!IsMultiLines())
        w.erase(std::remove_if(w.begin(), w.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }), w.end());
    Insert(w);
}

void SEdit::OnChar(wchar_t ch)
{
    // A pair of UTF-16 halves is one character.
    if (ch >= 0xD800 && ch <= 0xDBFF)
    {
        m_highSurrogate = ch;
        return;
    }
    if (ch >= 0xDC00 && ch <= 0xDFFF)
    {
        // A second half without a first one is dropped.
        if (!m_highSurrogate)
            return;
        // For example D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, stored as one
        // element, which keeps caret positions counting characters.
        ch = static_cast<wchar_t>(0x10000 + ((m_highSurrogate - 0xD800) << 10) + (ch - 0xDC00));
    }
    // Cleared for whatever character gets here, so a first half not followed by its second is
    // forgotten and cannot join a later one.
    m_highSurrogate = 0;
    if (m_readOnly)
        return;
    // Enter arrives as CR and is stored as LF; in a single-line edit it falls to the next branch
    // and is dropped.
    if (ch == L'\r' && IsMultiLines())
        ch = L'\n';
    else if (ch < 0x20 || ch == 0x7F)
        return; // control characters come as keys
    Insert(SStringW(1, ch));
}

bool SEdit::OnKeyDown(WPARAM key)
{
    const bool shift = KeyHeld(VK_SHIFT), ctrl = KeyHeld(VK_CONTROL);
    long start = 0, end = 0;
    GetSel(start, end);
    switch (key)
    {
    case VK_LEFT:
        // Without Shift an existing selection collapses to its edge instead of moving one step:
        // with 2 to 5 selected, Left goes to 2 and Right to 5. Steps past either end are clamped
        // by MoveCaret.
        MoveCaret(!shift && start != end ? start : m_caret - 1, shift);
        return true;
    case VK_RIGHT:
        MoveCaret(!shift && start != end ? end : m_caret + 1, shift);
        return true;
    case VK_HOME:
        MoveCaret(0, shift);
        return true;
    case VK_END:
        MoveCaret(static_cast<long>(m_content.size()), shift);
        return true;
    case VK_BACK:
    case VK_DELETE:
        if (m_readOnly)
            return true;
        if (start == end)
        {
            // Nothing selected: the character before (Backspace) or after (Delete) the caret.
            if (key == VK_BACK ? m_caret == 0 : m_caret >= static_cast<long>(m_content.size()))
                return true;
            // Moving the anchor by one selects the character to remove, so both cases share
            // DeleteSelection. Backspace with the caret at 3 selects 2 to 3 and leaves the caret
            // at 2.
            m_anchor = key == VK_BACK ? m_caret - 1 : m_caret + 1;
        }
        DeleteSelection();
        return true;
    default:
        break;
    }
    // Keys not used here are reported as unhandled.
    if (!ctrl)
        return false;
    switch (key)
    {
    case 'A':
        SetSel(0, -1);
        return true;
    case 'C':
        Copy();
        return true;
    case 'X':
        Copy();
        // On a read-only edit, cutting still copies but leaves the text alone.
        if (!m_readOnly)
            DeleteSelection();
        return true;
    case 'V':
        if (!m_readOnly)
            Paste();
        return true;
    default:
        return false;
    }
}

BOOL SEdit::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    // The cast to short keeps the sign: during a captured drag the mouse can be left of the
    // window's origin, and x is then negative.
    const int x = static_cast<short>(lParam & 0xFFFF);
    switch (msg)
    {
    case WM_CHAR:
        OnChar(static_cast<wchar_t>(wParam));
        return TRUE;
    case WM_KEYDOWN:
        return OnKeyDown(wParam) ? TRUE : FALSE;
    case WM_SETFOCUS:
        RestartBlink();
        return TRUE;
    case WM_KILLFOCUS:
        KillTimer(kCaretTimer);
        m_caretOn = false;
        m_dragging = false;
        Invalidate();
        return TRUE;
    case WM_TIMER:
        if (wParam != kCaretTimer)
            return FALSE;
        m_caretOn = !m_caretOn;
        Invalidate();
        return TRUE;
    case WM_LBUTTONDOWN:
        MoveCaret(PosOfX(x), KeyHeld(VK_SHIFT));
        m_dragging = true;
        // Capture keeps the moves coming while the drag is outside the edit, which lets the text
        // scroll along with the caret.
        SetCapture();
        return TRUE;
    case WM_LBUTTONDBLCLK:
        SetSel(0, -1);
        return TRUE;
    case WM_MOUSEMOVE:
        // Both conditions are needed, so that a drag whose capture has been lost no longer extends
        // the selection.
        if (m_dragging && IsCaptured())
            MoveCaret(PosOfX(x), true);
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    case WM_LBUTTONUP:
        m_dragging = false;
        ReleaseCapture();
        return TRUE;
    default:
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
}

int SEdit::XOfPos(long pos) const
{
    if (pos <= 0)
        return 0;
    // Measures the whole run before the position as one unwrapped line.
    return MeasureTextWith(GetFont(), m_content.substr(0, static_cast<size_t>(pos)), -1, DT_SINGLELINE).cx;
}

// Compares x with every boundary and keeps the nearest; on a tie the left one stays, as only a
// smaller distance replaces it. With boundaries at 0, 8 and 16, an offset of 13 gives position 2
// and 12 gives 1. Each step measures a prefix, so the cost grows with the text.
long SEdit::PosOfX(int x) const
{
    const int rel = x - GetTextRect().left + m_scrollX;
    long best = 0;
    int bestDist = std::abs(rel);
    for (long i = 1; i <= static_cast<long>(m_content.size()); ++i)
    {
        const int d = std::abs(rel - XOfPos(i));
        if (d < bestDist)
        {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

void SEdit::KeepCaretInView()
{
    if (IsMultiLines())
    {
        m_scrollX = 0;
        return;
    }
    const int width = GetTextRect().Width();
    // Without a width, as before the first layout, there is nothing to scroll against.
    if (width <= 0)
        return;
    const int cx = XOfPos(m_caret);
    // One pixel is kept for the caret itself: with a width of 100 and the caret at 130, the scroll
    // becomes 31 and the caret is drawn in the last column, 99.
    if (cx - m_scrollX > width - 1)
        m_scrollX = cx - width + 1;
    else if (cx < m_scrollX)
        m_scrollX = cx;
    m_scrollX = std::max(0, m_scrollX);
}

void SEdit::RestartBlink()
{
    if (!IsFocused())
        return;
    // Starts with the caret visible, so it does not vanish while the user is typing or moving it.
    m_caretOn = true;
    SetTimer(kCaretTimer, kCaretBlinkMs);
    Invalidate();
}

void SEdit::OnPaint(IRenderTarget* rt)
{
    const CRect rc = GetWindowRect();
    if ((GetBkgndColor() >> 24) != 0)
        rt->FillSolidRect(rc, GetBkgndColor());
    if (ISkinObj* skin = GetBkgndSkin())
        skin->DrawByState(rt, rc, SkinStateOf(skin));
    const CRect area = GetTextRect();
    CAutoRefPtr<IFont> oldFont = rt->GetCurrentFont();
    rt->SetFont(GetFont());
    // Scrolled text, the selection and the caret can reach beyond the text area; the clip cuts
    // them off there and must be popped before returning.
    rt->PushClipRect(area);
    if (IsCueShown())
    {
        CRect box = area;
        const COLORREF old = rt->SetTextColor(m_cueColor);
        rt->DrawText(m_cueText, &box, GetTextFormat());
        rt->SetTextColor(old);
    }
    else if (IsMultiLines())
    {
        CRect box = area;
        const COLORREF old = rt->SetTextColor(GetTextColorByState());
        rt->DrawText(m_content, &box, GetTextFormat());
        rt->SetTextColor(old);
    }
    else
    {
        long start = 0, end = 0;
        GetSel(start, end);
        // Filled before the text is drawn, so the characters lie on top of the colour.
        if (start != end && IsFocused())
        {
            const CRect sel(area.left + XOfPos(start) - m_scrollX, area.top, area.left + XOfPos(end) - m_scrollX,
                            area.bottom);
            rt->FillSolidRect(sel, m_selColor);
        }
        // One line from the scrolled start, never cut short with an ellipsis.
        CRect box(area.left - m_scrollX, area.top, area.right + XOfPos(static_cast<long>(m_content.size())), area.bottom);
        const COLORREF old = rt->SetTextColor(GetTextColorByState());
        // Centring and right alignment are removed because the caret, selection and PosOfX all
        // count from the left edge of the text.
        rt->DrawText(m_content, &box, (GetTextFormat() & ~(DT_END_ELLIPSIS | DT_CENTER | DT_RIGHT)) | DT_SINGLELINE);
        rt->SetTextColor(old);
    }
    if (IsCaretVisible() && !IsMultiLines())
    {
        const int x = area.left + XOfPos(m_caret) - m_scrollX;
        // The caret is a little taller than the font and centred: size 16 in an area 30 high gives
        // 18 pixels, starting 6 below the top.
        const int h = GetFont() ? GetFont()->TextSize() + 2 : area.Height();
        const int top = area.top + std::max(0, (area.Height() - h) / 2);
        rt->FillSolidRect(CRect(x, top, x + 1, std::min<int>(area.bottom, top + h)), GetTextColorByState());
    }
    rt->PopClip();
    rt->SetFont(oldFont);
}
} // namespace SOUI
