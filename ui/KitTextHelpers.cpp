/*
 * Each public function builds a throwaway canvas with the window's font, measures on it, and
 * shortens by trying pieces of growing or shrinking length, since character widths vary. Without a
 * canvas the shortening functions return the text unchanged and the measuring ones 0 x 0. The
 * canvas check also proves the window non-null, so it has to come before the text rectangle is
 * read.
 */
#include "ui/KitTextHelpers.h"

#include "platform/soui/res/SUiContext.h"

using namespace SOUI;

namespace
{
const SStringW kDots = L"...";

// A canvas in the window's font, as the window paints with; null without a render factory.
CAutoRefPtr<IRenderTarget> Canvas(SWindow* wnd)
{
    CAutoRefPtr<IRenderTarget> rt;
    IRenderFactory* factory = SUiContext::Get().RenderFactory();
    // A 0 x 0 target is enough, as it is only measured on and never drawn to.
    if (!wnd || !factory || factory->CreateRenderTarget(&rt, 0, 0) != S_OK)
        return nullptr;
    if (IFont* font = wnd->GetFont())
        rt->SetFont(font);
    return rt;
}

int Width(IRenderTarget* rt, const SStringW& text)
{
    return text.empty() ? 0 : static_cast<int>(rt->MeasureText(text).cx);
}

CRect Area(SWindow* wnd, const CRect* rc)
{
    // Without a rectangle: where the window puts its text (its rectangle less its margins).
    return rc && !rc->IsRectEmpty() ? *rc : wnd->GetTextRect();
}

// Grows the front while it stays narrower than width, then cuts it back until the dots fit as
// well. If each character and dot is 10 pixels wide and width is 60, "ABCDEFGH" grows to 5
// characters and is cut back to "ABC...". Empty when not even one character fits beside the dots.
SStringW EndIn(IRenderTarget* rt, const SStringW& text, int width)
{
    size_t n = 0;
    while (n < text.size() && Width(rt, text.substr(0, n + 1)) < width)
        ++n;
    if (n >= text.size())
        return text;
    for (size_t len = n; len >= 1; --len)
    {
        SStringW candidate = text.substr(0, len) + kDots;
        if (Width(rt, candidate) <= width)
            return candidate;
    }
    return SStringW();
}
} // namespace

CSize CalcTextSize(SWindow* wnd, const SStringW& text)
{
    if (text.empty() || !wnd)
        return CSize(0, 0);
    CAutoRefPtr<IRenderTarget> rt = Canvas(wnd);
    if (!rt)
        return CSize(0, 0);
    return rt->MeasureText(text);
}

CSize CalcTextSizeWrapped(SWindow* wnd, const SStringW& text, int maxWidth)
{
    if (text.empty() || !wnd)
        return CSize(0, 0);
    CAutoRefPtr<IRenderTarget> rt = Canvas(wnd);
    if (!rt)
        return CSize(0, 0);
    return rt->MeasureText(text, maxWidth, DT_WORDBREAK);
}

SStringW EllipsizeMiddle(const SStringW& text, SWindow* wnd, const CRect* rc)
{
    CAutoRefPtr<IRenderTarget> rt = Canvas(wnd);
    if (!rt)
        return text;
    const int width = Area(wnd, rc).Width();
    // Strictly less: a text exactly as wide as the rectangle is shortened too.
    if (Width(rt, text) < width)
        return text;
    const int dots = Width(rt, kDots);
    if (dots > width)
        return SStringW();
    // Each side gets half of what the dots leave: width 100 with dots of 30 gives 35, so three
    // 10-pixel characters in front and three at the back.
    const int half = (width - dots) / 2;
    size_t front = 0, back = 0;
    while (front < text.size() && Width(rt, text.substr(0, front + 1)) <= half)
        ++front;
    // Limited to what the front left over, so the two pieces cannot overlap and repeat characters.
    while (back < text.size() - front && Width(rt, text.substr(text.size() - back - 1)) <= half)
        ++back;
    return text.substr(0, front) + kDots + text.substr(text.size() - back);
}

SStringW EllipsizeEnd(SWindow* wnd, const SStringW& text, const CRect* rc)
{
    CAutoRefPtr<IRenderTarget> rt = Canvas(wnd);
    if (!rt)
        return text;
    return EndIn(rt, text, Area(wnd, rc).Width());
}

SStringW EllipsizeFileName(SWindow* wnd, const SStringW& name, const CRect* rc)
{
    CAutoRefPtr<IRenderTarget> rt = Canvas(wnd);
    if (!rt)
        return name;
    const int width = Area(wnd, rc).Width();
    if (Width(rt, name) <= width)
        return name;
    const size_t dot = name.rfind(L'.');
    if (dot == SStringW::npos)
        return EndIn(rt, name, wnd->GetTextRect().Width());
    const SStringW stem = name.substr(0, dot), ext = name.substr(dot);
    // Stays empty when even one stem character with the dots and the extension is too wide.
    SStringW best;
    for (size_t len = 1; len <= stem.size(); ++len)
    {
        SStringW candidate = stem.substr(0, len) + L"... " + ext;
        if (Width(rt, candidate) > width)
            break;
        best = candidate;
    }
    return best;
}

SStringW CompactPathText(SWindow* wnd, const SStringW& path)
{
    if (path.empty())
        return path;
    CAutoRefPtr<IRenderTarget> rt = Canvas(wnd);
    if (!rt)
        return path;
    const int width = wnd->GetTextRect().Width();
    if (Width(rt, path) <= width)
        return path;
    // As the shell shortens a path: the file name stays, the folders give way to "...".
    const size_t slash = path.find_last_of(L"/\\");
    // The file part keeps its leading slash: "C:\dir\a.txt" splits into "C:\dir" and "\a.txt",
    // which can give "C:\d...\a.txt".
    const SStringW file = slash == SStringW::npos ? path : path.substr(slash);
    if (Width(rt, kDots + file) > width)
        return EndIn(rt, kDots + file, width);
    const SStringW head = slash == SStringW::npos ? SStringW() : path.substr(0, slash);
    // Known to fit from the check above, so there is a result even when no folder character can be
    // kept.
    SStringW best = kDots + file;
    for (size_t len = 1; len <= head.size(); ++len)
    {
        SStringW candidate = head.substr(0, len) + kDots + file;
        if (Width(rt, candidate) > width)
            break;
        best = candidate;
    }
    return best;
}
