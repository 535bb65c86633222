/*
 * Lets the user draw shapes, free lines and typed text on a transparent board and keeps each
 * finished stroke as a picture that undo and rotation can return to. Input handlers only record
 * points, text and the flags m_strokeActive, m_strokeFinished and m_resetAfterPaint, then ask for
 * a paint. OnPaint does the real work: it rebuilds a missing committed surface, draws the active
 * stroke over a copy of it, merges a finished stroke back and saves the step. Code that needs a
 * new surface therefore just drops m_committed and invalidates. The text pen also joins the host's
 * timeline so that its caret can blink.
 */
#include "ui/controls/SPaintBoard.h"

#include "platform/soui/base/SMsgPoint.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SImeText.h"
#include "platform/soui/res/SNamedValue.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/VirtualKeys.h"
#include "ui/controls/RotateBitmap.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace SOUI
{
namespace
{
namespace fs = std::filesystem;

fs::path PathOf(const SStringW& text)
{
    return fs::path(std::string(S_CW2A(text)));
}

IRenderFactory* Factory()
{
    return SUiContext::Get().RenderFactory();
}

// Ticks of the host's timeline between two caret blinks, counted over all boards.
constexpr int kCaretTicks = 50;
int g_caretTicks = 0;

// The edges count as outside.
bool Inside(const CRect& rc, POINT pt)
{
    // The right and bottom of a rectangle are exclusive, so a board from 0 to 100 has columns 0 to
    // 99, and this accepts x from 1 to 98. A mouse held at the border thus already counts as
    // having left.
    return pt.x > rc.left && pt.x < rc.right - 1 && pt.y > rc.top && pt.y < rc.bottom - 1;
}

constexpr struct
{
    const wchar_t* name;
    int type;
} kPenNames[] = {{L"rectangle", SPaintBoard::PenRectangle}, {L"circle", SPaintBoard::PenCircle},
                 {L"line", SPaintBoard::PenLine},           {L"arrow", SPaintBoard::PenArrow},
                 {L"free", SPaintBoard::PenFree},           {L"text", SPaintBoard::PenText}};
} // namespace

BOOL SPaintBoard::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

SPaintBoard::SPaintBoard()
{
    SetFocusable(TRUE);
    if (IRenderFactory* f = Factory())
    {
        f->CreatePath(&m_path);
        // The size is only a start value: FillBoard and OnPaint resize this surface to the board
        // before it is drawn on.
        f->CreateRenderTarget(&m_composed, 100, 100);
    }
}

SPaintBoard::~SPaintBoard()
{
    // The host holds this object as a timeline handler, so it must be unregistered before the
    // object is gone.
    JoinTimeline(false);
    ClearHistoryFiles();
}

HRESULT SPaintBoard::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (StrEqualNoCase(name, L"canHistory"))
    {
        // Everything except "0" and "false" in any case turns saving on, an empty value included.
        m_canHistory = !(value == L"0" || StrEqualNoCase(value, L"false"));
        return S_OK;
    }
    if (StrEqualNoCase(name, L"penWidth"))
    {
        // Decimal, or hexadecimal after "0x"; anything else is 0.
        int width = 0;
        try
        {
            size_t used = 0;
            const bool hex = value.size() > 2 && value[0] == L'0' && (value[1] == L'x' || value[1] == L'X');
            // "0x10" drops its prefix and is read in base 16, giving 16, while "10" gives 10.
            width = std::stoi(hex ? value.substr(2) : value, &used, hex ? 16 : 10);
        }
        catch (...)
        {
            // std::stoi throws when the text starts with no number or the number does not fit an
            // int.
            width = 0;
        }
        m_penWidth = width;
        return S_OK;
    }
    if (StrEqualNoCase(name, L"penColor") || StrEqualNoCase(name, L"BoardColor"))
    {
        COLORREF c = 0;
        // The colour is parsed into a local first, so a bad value fails without touching either
        // field.
        if (value.empty() || !ParseColor(value, c, &SUiContext::Get().Colors()))
            return E_FAIL;
        (StrEqualNoCase(name, L"penColor") ? m_penColor : m_boardColor) = c;
        return S_OK;
    }
    if (StrEqualNoCase(name, L"penType"))
    {
        // Pen names must match in exact case, unlike the attribute names. An unknown pen name
        // leaves the current pen as it was.
        for (const auto& pen : kPenNames)
            if (value == pen.name)
            {
                // During loading only the field is set. SetPenType would also commit text, take
                // the focus and join the timeline.
                if (bLoading)
                    m_penType = pen.type;
                else
                    SetPenType(pen.type);
                return S_OK;
            }
        return E_FAIL;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

// ---- history ----

void SPaintBoard::SetHistoryDir(const SStringW& dir)
{
    m_historyDir = dir;
    std::error_code ec;
    const fs::path p = PathOf(dir);
    // Both calls report errors through ec instead of throwing, so a folder that cannot be made
    // simply leaves history switched off.
    m_historyEnabled = !dir.empty() && (fs::is_directory(p, ec) || fs::create_directories(p, ec));
}

void SPaintBoard::SaveHistoryStep()
{
    if (!m_committed || !m_historyEnabled)
        return;
    const SStringW path = m_historyDir + L"/" + std::to_wstring(m_step) + L".png";
    // A failed save returns before the counter and the lists change, so the lists name only files
    // that were written and the next attempt reuses the number.
    if (FAILED(m_committed->GetCurrentBitmap()->Save(path, ImageFormat::PNG)))
        return;
    // The number only grows. After steps 0, 1 and 2, an undo followed by a new stroke writes
    // 3.png, and 2.png stays on disk until ClearHistoryFiles.
    ++m_step;
    m_historyPaths.push_back(path);
    m_historyAngles.push_back(m_rotation);
}

int SPaintBoard::ClearHistoryFiles()
{
    std::error_code ec;
    fs::directory_iterator it(PathOf(m_historyDir), ec);
    if (ec)
        return 0;
    for (const fs::directory_entry& entry : it)
    {
        const std::string name = entry.path().string();
        // Files are chosen by their last three characters and not by m_historyPaths, which also
        // catches steps that Undo dropped from the list. The length test keeps size() - 3 from
        // wrapping around.
        if (entry.is_directory(ec) || name.size() < 3 || name.compare(name.size() - 3, 3, "png") != 0)
            continue;
        fs::remove(entry.path(), ec);
    }
    // Paths and angles are parallel lists, with one index naming one step, so they must be changed
    // together. m_step is not reset, and later steps go on counting.
    m_historyPaths.clear();
    m_historyAngles.clear();
    return 1;
}

// ---- board operations ----

void SPaintBoard::Clear()
{
    // A background left here would be painted back the next time OnPaint has to build a new
    // committed surface.
    m_background = nullptr;
    if (m_committed)
        m_committed->ClearRect(CRect(CPoint(0, 0), m_committed->GetSize()), m_boardColor);
    ResetStroke();
    Invalidate();
}

void SPaintBoard::SetRotation(int degrees)
{
    if (m_committed)
    {
        m_background = nullptr;
        if (!m_historyPaths.empty() && Factory())
            Factory()->LoadBitmapFromFile(&m_background, m_historyPaths.back());
        // Dropping the surface is what makes OnPaint rebuild it. m_current points into one of the
        // surfaces and is cleared with it.
        m_committed = nullptr; // the next paint turns the background onto a new one
        m_current = nullptr;
    }
    m_rotation = degrees;
    Invalidate();
}

void SPaintBoard::SetPenWidth(int width)
{
    m_penWidth = width;
    // The text size follows the pen: width 2 gives a font size of 16, which matches the initial
    // values of both fields.
    m_fontSize = 8 * width;
}

void SPaintBoard::SetPenType(int type)
{
    // This has to run while m_penType is still the text pen, because CommitText and DrawStroke
    // both look at it. The flags are set afterwards since CommitText restores the old ones.
    if (m_penType == PenText)
        CommitText();
    m_strokeFinished = false;
    m_strokeActive = false;
    m_resetAfterPaint = true;
    if (m_penType == PenText && type != PenText)
    {
        JoinTimeline(false);
        m_textPlaced = false;
    }
    else if (type == PenText && m_penType != PenText)
    {
        // The text pen stays active from paint to paint, so a paint must not end its stroke as it
        // does for the other pens.
        m_resetAfterPaint = false;
        JoinTimeline(true);
        SetFocus();
    }
    m_penType = type;
}

void SPaintBoard::Undo()
{
    // Text still being typed has no history step yet, so undo discards it first and leaves the
    // saved steps alone.
    if (m_penType == PenText && !m_text.empty())
    {
        m_text.clear();
        m_compStr.clear();
        m_caretIndex = 0;
        ResetStroke();
        Invalidate();
        return;
    }
    const size_t n = m_historyPaths.size();
    if (n <= 1)
    {
        ClearHistoryFiles();
        Clear();
        return;
    }
    // The last entry is the step being undone and the one before it is the picture to restore:
    // with steps 0, 1 and 2, n is 3 and index 1 is loaded.
    const SStringW path = m_historyPaths[n - 2];
    const int savedAngle = m_historyAngles[n - 2];
    std::error_code ec;
    if (!fs::exists(PathOf(path), ec))
        return;
    m_historyPaths.pop_back();
    m_historyAngles.pop_back();
    CAutoRefPtr<IBitmap> picture;
    if (!Factory() || FAILED(Factory()->LoadBitmapFromFile(&picture, path)))
        return;
    const CRect rc = GetWindowRect();
    // The restored pixels need a committed surface to go to, and there is none between a relayout
    // and the next paint.
    if (rc.IsRectEmpty() || (!m_committed && !FillBoard()))
        return;
    CAutoRefPtr<IBitmap> fitted = picture;
    // A step saved at another angle or board size must be turned and scaled first, since
    // CopyPixels ignores a picture of a different size. Adding 360 keeps the angle from going
    // negative: saved at 90 and shown at 0 gives 270.
    if (savedAngle != m_rotation || picture->Size() != rc.Size())
    {
        fitted = nullptr;
        if (FAILED(RotateBitmap(picture, &fitted, rc.Width(), rc.Height(), (m_rotation - savedAngle + 360) % 360)))
            return;
    }
    CopyPixels(m_committed, fitted);
    ResetStroke();
    Invalidate();
}

IBitmap* SPaintBoard::GetBitmap(bool fromSurface)
{
    if (fromSurface)
        return m_committed ? m_committed->GetCurrentBitmap() : nullptr;
    return m_current;
}

// ---- surfaces and painting ----

bool SPaintBoard::FillBoard()
{
    const CRect rc = GetWindowRect();
    if (rc.IsRectEmpty() || !Factory())
        return false;
    // m_current is a bare pointer that may lead into the old surface, so it must not outlive it.
    m_committed = nullptr;
    m_current = nullptr;
    if (FAILED(Factory()->CreateRenderTarget(&m_committed, rc.Width(), rc.Height())))
        return false;
    m_committed->ClearRect(CRect(0, 0, rc.Width(), rc.Height()), m_boardColor);
    if (!m_composed)
        Factory()->CreateRenderTarget(&m_composed, rc.Width(), rc.Height());
    else if (m_composed->GetSize() != rc.Size())
        m_composed->Resize(rc.Size());
    return true;
}

void SPaintBoard::CopyPixels(IRenderTarget* dst, IBitmap* src)
{
    IBitmap* to = dst ? dst->GetCurrentBitmap() : nullptr;
    // A size mismatch makes the call do nothing. The copy below takes its length from the source
    // alone and would otherwise overrun a smaller target.
    if (!to || !src || to->Size() != src->Size() || !src->GetPixelBits())
        return;
    void* bits = to->LockPixelBits();
    if (!bits)
        return;
    // Counts four bytes for each pixel and no padding between rows, in both bitmaps.
    std::memcpy(bits, src->GetPixelBits(), static_cast<size_t>(src->Width()) * src->Height() * 4);
    to->UnlockPixelBits(bits);
}

void SPaintBoard::OnPaint(IRenderTarget* rt)
{
    const CRect rc = GetWindowRect();
    if (rc.IsRectEmpty())
        return;
    // 1. A new committed surface after a size change, from the last step when there is one.
    if (!m_committed)
    {
        if (!FillBoard())
            return;
        // SetRotation and OnRelayout load this background from the last step's file, so the last
        // recorded angle tells how far it still has to be turned.
        if (m_background && !m_historyAngles.empty())
        {
            CAutoRefPtr<IBitmap> turned;
            // A step recorded at 270 and shown at 90 gives (90 + 360 - 270) % 360 = 180.
            const int angle = (m_rotation + 360 - m_historyAngles.back()) % 360;
            if (SUCCEEDED(RotateBitmap(m_background, &turned, rc.Width(), rc.Height(), angle, kHigh_FilterLevel)))
                CopyPixels(m_committed, turned);
        }
        else if (m_strokeFinished)
            SaveHistoryStep();
    }
    // 2-4. The stroke under way over a copy of what is finished; a finished one is kept.
    IRenderTarget* shown = m_committed;
    // Each paint starts again from the finished picture, so a shape being dragged leaves no trace
    // of its earlier positions.
    if (m_strokeActive && m_composed)
    {
        if (m_composed->GetSize() != rc.Size())
            m_composed->Resize(rc.Size());
        CopyPixels(m_composed, m_committed->GetCurrentBitmap());
        DrawStroke(m_composed);
        m_strokeDrawn = true;
        shown = m_composed;
        if (m_strokeFinished)
        {
            // From here on the stroke is part of the committed surface, and this must come before
            // SaveHistoryStep, which writes that surface to disk.
            CopyPixels(m_committed, m_composed->GetCurrentBitmap());
            shown = m_committed;
            if (m_canHistory)
                SaveHistoryStep();
            m_points.clear();
        }
    }
    rt->BitBlt(rc, shown, 0, 0, SRCCOPY);
    // 5. What the recorder gets.
    m_current = shown->GetCurrentBitmap();
    // 6.
    if (m_resetAfterPaint)
    {
        // One paint merges and saves a finished stroke. If the flags stayed set, the next paint
        // would merge and save it again.
        m_strokeActive = false;
        m_strokeFinished = false;
    }
}

void SPaintBoard::DrawStroke(IRenderTarget* rt)
{
    const CPoint at = GetWindowRect().TopLeft();
    // Mouse points are in host coordinates while the surfaces start at the board's own corner.
    // With the board at (10, 20), a press at (15, 25) is drawn at (5, 5).
    const CPoint s = m_start - at, e = m_end - at;
    CAutoRefPtr<IPen> pen;
    if (!Factory() || FAILED(Factory()->CreatePen(&pen, PS_SOLID, m_penColor, m_penWidth)))
        return;
    CAutoRefPtr<IPen> oldPen = rt->GetCurrentPen();
    rt->SetPen(pen);
    switch (m_penType)
    {
    case PenRectangle:
    {
        CRect r(s.x, s.y, e.x, e.y);
        r.NormalizeRect();
        rt->DrawRectangle(r);
        break;
    }
    case PenCircle:
    {
        CRect r(s.x, s.y, e.x, e.y);
        r.NormalizeRect();
        rt->DrawEllipse(r);
        break;
    }
    case PenLine:
    {
        const POINT line[2] = {s, e};
        rt->DrawLines(line, 2);
        break;
    }
    case PenArrow:
    {
        // A line of twice the pen width ending in a filled cap four such widths long and wide.
        CAutoRefPtr<IPen> wide;
        Factory()->CreatePen(&wide, PS_SOLID, m_penColor, 2 * m_penWidth);
        rt->SetPen(wide);
        // For pen width 2 the line is 4 wide and the cap 16.
        rt->DrawArrow(s, e, 4 * 2 * m_penWidth);
        break;
    }
    case PenFree:
        if (m_path && m_points.size() >= 2)
        {
            // The one path object is reused, so the old points must go before the whole stroke is
            // built again from m_points.
            m_path->reset();
            m_path->moveTo(static_cast<float>(m_points[0].x - at.x), static_cast<float>(m_points[0].y - at.y));
            for (size_t i = 1; i < m_points.size(); ++i)
                m_path->lineTo(static_cast<float>(m_points[i].x - at.x), static_cast<float>(m_points[i].y - at.y));
            rt->DrawPath(m_path);
        }
        break;
    case PenText:
        DrawText(rt, at);
        break;
    default:
        break;
    }
    rt->SetPen(oldPen);
}

IFont* SPaintBoard::BoardFont()
{
    // The font is cached and made again only when the size differs from the one it was built for,
    // or when there is none yet.
    if (!m_font || m_fontFor != m_fontSize)
    {
        m_font = nullptr;
        FontDesc desc;
        desc.face = L"微软雅黑"; // never shown: a font's name
        desc.size = std::max(m_fontSize, 1);
        if (Factory())
            Factory()->CreateFont(&m_font, desc);
        m_fontFor = m_fontSize;
    }
    return m_font;
}

CSize SPaintBoard::MeasureText(const SStringW& text)
{
    CAutoRefPtr<IRenderTarget> rt;
    // Measuring needs a target to hold the font, so a 1 by 1 surface is made just for that. Empty
    // text, or a target that cannot be made, measures as zero.
    if (text.empty() || !Factory() || FAILED(Factory()->CreateRenderTarget(&rt, 1, 1)))
        return CSize();
    rt->SetFont(BoardFont());
    return rt->MeasureText(text);
}

void SPaintBoard::DrawText(IRenderTarget* rt, const CPoint& origin)
{
    SStringW shown = m_text;
    // Unfinished input-method text is shown at the caret but stays out of m_text. The index is
    // clamped because insert throws past the end.
    shown.insert(std::min<size_t>(m_caretIndex, shown.size()), m_compStr);
    const CSize size = MeasureText(shown);
    m_textRect.right = m_textRect.left + size.cx;
    // The height never falls below the one set when the text was placed, while the width follows
    // the text on each draw.
    m_textRect.bottom = std::max<LONG>(m_textRect.top + size.cy, m_textRect.bottom);
    IFont* oldFont = rt->GetCurrentFont();
    rt->SetFont(BoardFont());
    // CommitText sets m_strokeFinished before it paints, which keeps the caret out of the saved
    // picture.
    if (m_caretVisible && !m_strokeFinished)
    {
        CAutoRefPtr<IPen> caret;
        Factory()->CreatePen(&caret, PS_SOLID, RGBA(0, 0, 0, 255), std::max(m_penWidth, 1));
        CAutoRefPtr<IPen> old = rt->GetCurrentPen();
        rt->SetPen(caret);
        const POINT line[2] = {m_caret - origin, CPoint(m_caret.x - origin.x, m_caret.y - origin.y + m_fontSize)};
        rt->DrawLines(line, 2);
        rt->SetPen(old);
    }
    CRect r = m_textRect;
    r.OffsetRect(-origin.x, -origin.y);
    // Leaves one font size of extra room for each composition character, so two characters at size
    // 16 add 32.
    r.right += static_cast<LONG>(m_compStr.size()) * m_fontSize;
    const COLORREF oldColor = rt->SetTextColor(m_penColor);
    rt->DrawText(shown, &r, DT_SINGLELINE | DT_VCENTER);
    rt->SetTextColor(oldColor);
    rt->SetFont(oldFont);
}

BOOL SPaintBoard::OnRelayout(const CRect& rcWnd)
{
    const BOOL changed = SWindow::OnRelayout(rcWnd);
    if (m_background && m_strokeDrawn)
        m_background = nullptr;
    // The last step is read again only if a stroke was drawn since the previous relayout.
    // Otherwise the background already held is kept.
    if (m_strokeDrawn && !m_historyPaths.empty() && Factory())
    {
        CAutoRefPtr<IBitmap> last;
        if (SUCCEEDED(Factory()->LoadBitmapFromFile(&last, m_historyPaths.back())))
            m_background = last;
    }
    m_strokeDrawn = false;
    if (m_composed && !rcWnd.IsRectEmpty())
        m_composed->Resize(rcWnd.Size());
    if (m_committed)
    {
        // The old surface has the wrong size now. OnPaint makes a new one and fills it from
        // m_background.
        m_committed = nullptr;
        m_current = nullptr;
        Invalidate();
    }
    return changed;
}

void SPaintBoard::ResetStroke()
{
    m_strokeActive = false;
    m_strokeFinished = false;
    // The text pen is the exception because its stroke has to survive each paint while the user
    // types.
    m_resetAfterPaint = m_penType != PenText;
    m_points.clear();
}

void SPaintBoard::CommitFreeStroke()
{
    if (!m_committed)
        return;
    DrawStroke(m_committed);
    m_points.clear();
}

// ---- input ----

BOOL SPaintBoard::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (msg)
    {
    case WM_LBUTTONDOWN:
        OnLButtonDown(PointOf(lParam));
        return TRUE;
    case WM_LBUTTONDBLCLK:
        // The second press of a double click is swallowed here and starts no stroke.
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(PointOf(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(PointOf(lParam));
        return TRUE;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return TRUE;
    case WM_CHAR:
        OnChar(static_cast<wchar_t>(wParam));
        // Key, character and composition messages also go on to the base class, while the mouse
        // messages above end here.
        break;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam));
        break;
    case WM_IME_COMPOSITION:
        if (lParam & GCS_COMPSTR)
            OnComposition(GetImeCompositionText());
        break;
    case WM_GETTEXT:
        return TRUE;
    default:
        break;
    }
    return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SPaintBoard::OnLButtonDown(POINT pt)
{
    SetCapture();
    m_start = m_end = pt;
    if (m_penType != PenText)
    {
        // The text pen is left out because it acts on release, when the place for the text is
        // chosen.
        m_resetAfterPaint = false;
        m_strokeFinished = false;
        m_strokeActive = true;
    }
}

void SPaintBoard::OnMouseMove(POINT pt)
{
    if (!m_strokeActive || m_strokeFinished || m_penType == PenText)
        return;
    if (m_penType == PenFree)
        m_points.push_back(pt);
    // Must be stored before OnMouseLeave is called, which tests m_end to decide whether the stroke
    // left the board.
    m_end = pt;
    // The board holds the mouse while a stroke runs: a free stroke that leaves it ends there.
    if (m_penType == PenFree && !Inside(GetWindowRect(), pt))
    {
        OnMouseLeave();
        return;
    }
    Invalidate();
}

void SPaintBoard::OnLButtonUp(POINT pt)
{
    if (m_penType == PenText)
    {
        // Set before CommitText, which puts back the flags it found, so the new text starts out
        // active and unfinished.
        m_strokeActive = true;
        m_strokeFinished = false;
        if (!m_text.empty())
            CommitText();
        // The old text is drawn at the old rectangle, so the rectangle may move only after
        // CommitText has run.
        m_textRect = CRect(pt.x, pt.y, pt.x, pt.y + m_fontSize);
        m_caret = pt;
        m_caretIndex = 0;
        m_textOrigin = pt;
        m_textPlaced = true;
        m_caretVisible = true;
        ReleaseCapture();
        Invalidate();
        return;
    }
    // A free stroke already ended where it left the board.
    if (m_strokeActive && !m_strokeFinished)
    {
        m_strokeActive = true;
        m_strokeFinished = true;
        m_resetAfterPaint = true;
        Invalidate();
    }
    ReleaseCapture();
}

void SPaintBoard::OnMouseLeave()
{
    // The board holds the mouse while a stroke runs, so the last point seen tells where it is.
    if (m_penType != PenFree || m_strokeFinished || !m_strokeActive || Inside(GetWindowRect(), m_end))
        return;
    m_strokeActive = true;
    m_strokeFinished = true;
    m_resetAfterPaint = true;
    if (!m_committed)
        FillBoard();
    // Draws the stroke and empties m_points, so the paint that follows has no path left to draw.
    // With both flags set, that paint still saves the step when history is on.
    CommitFreeStroke();
    Invalidate();
}

// ---- the text pen ----

void SPaintBoard::OnChar(wchar_t ch)
{
    if (m_penType != PenText || !m_textPlaced)
        return;
    if (ch == 8)
    {
        if (m_caretIndex <= 0)
            return;
        // The character has to be measured before it is erased, since its width is how far the
        // caret moves back.
        m_caret.x -= MeasureText(m_text.substr(m_caretIndex - 1, 1)).cx;
        m_text.erase(m_caretIndex - 1, 1);
        --m_caretIndex;
    }
    else if (ch >= 32 && ch != 127)
    {
        // The kit delivers typed and input-method text alike as characters.
        OnTextInput(SStringW(1, ch));
        return;
    }
    else
        return;
    m_strokeActive = true;
    m_caretVisible = true;
    Invalidate();
}

void SPaintBoard::OnTextInput(const SStringW& text)
{
    if (m_penType != PenText || !m_textPlaced || text.empty())
        return;
    // The text that arrives takes the place of the composition shown so far.
    m_compStr.clear();
    m_caret.x += MeasureText(text).cx;
    m_text.insert(std::min<size_t>(m_caretIndex, m_text.size()), text);
    // With "abc" and the caret at 1, typing "X" gives "aXbc" and moves the caret to 2, behind the
    // new character.
    m_caretIndex += static_cast<int>(text.size());
    m_strokeActive = true;
    m_caretVisible = true;
    Invalidate();
}

void SPaintBoard::OnComposition(const SStringW& text)
{
    if (m_penType != PenText || !m_textPlaced)
        return;
    m_compStr = text;
    m_strokeActive = true;
    Invalidate();
}

void SPaintBoard::OnKeyDown(UINT key)
{
    if (m_penType != PenText || m_text.empty())
        return;
    if (key == VK_LEFT && m_caretIndex > 0)
    {
        // Left steps first and then measures the character it passed, and right measures that same
        // character, so a move there and back returns the caret to its place. In "abc", going from
        // 3 to 2 and back measures "c" both times.
        --m_caretIndex;
        m_caret.x -= MeasureText(m_text.substr(m_caretIndex, 1)).cx;
    }
    else if (key == VK_RIGHT && m_caretIndex < static_cast<int>(m_text.size()))
    {
        ++m_caretIndex;
        m_caret.x += MeasureText(m_text.substr(m_caretIndex - 1, 1)).cx;
    }
    else
        return;
    m_strokeActive = true;
    m_caretVisible = true;
    Invalidate();
}

void SPaintBoard::CommitText()
{
    if (m_penType != PenText || m_text.empty())
        return;
    // The paint below needs a finished, active stroke, which is not the state the caller is in, so
    // the flags are kept and put back.
    const bool finished = m_strokeFinished, active = m_strokeActive, reset = m_resetAfterPaint;
    m_strokeFinished = true;
    m_strokeActive = true;
    m_resetAfterPaint = false;
    // This must paint at once, because the text is cleared on the next line and a queued paint
    // would find nothing to draw.
    RepaintNow();
    m_text.clear();
    m_compStr.clear();
    m_caretIndex = 0;
    m_strokeFinished = finished;
    m_strokeActive = active;
    m_resetAfterPaint = reset;
    Invalidate();
}

void SPaintBoard::RepaintNow()
{
    const CRect rc = GetWindowRect();
    CAutoRefPtr<IRenderTarget> scratch;
    // OnPaint blits to the board's host rectangle, so the target must reach its right and bottom
    // edges: a board from (10, 20) to (110, 70) needs 110 by 70. The target is thrown away, and
    // what counts is the change to the committed surface and the history.
    if (rc.IsRectEmpty() || !Factory() || FAILED(Factory()->CreateRenderTarget(&scratch, rc.right, rc.bottom)))
        return;
    OnPaint(scratch);
}

void SPaintBoard::OnNextFrame()
{
    if (m_penType != PenText)
    {
        m_caretVisible = false;
        return;
    }
    if (++g_caretTicks < kCaretTicks)
        return;
    g_caretTicks = 0;
    m_caretVisible = !m_caretVisible;
    // OnPaint draws the caret only as part of an active stroke. Without this flag it would show
    // the committed surface alone.
    m_strokeActive = true;
    Invalidate();
}

void SPaintBoard::JoinTimeline(bool join)
{
    // The stored host doubles as the mark of having joined, so a repeated join or leave does
    // nothing.
    if (join && !m_timelineHost)
    {
        if ((m_timelineHost = SHostWnd::FromWindow(this)) != nullptr)
            m_timelineHost->RegisterTimelineHandler(this);
    }
    else if (!join && m_timelineHost)
    {
        // The host may have been destroyed in the meantime, so the pointer is looked up in the
        // list of hosts before it is used.
        const auto& hosts = SHostWnd::Hosts();
        if (std::find(hosts.begin(), hosts.end(), m_timelineHost) != hosts.end())
            m_timelineHost->UnregisterTimelineHandler(this);
        m_timelineHost = nullptr;
    }
}
} // namespace SOUI
