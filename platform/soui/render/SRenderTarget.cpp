/*
 * Draws shapes, pictures and text onto a bitmap through one cairo context. Callers' coordinates
 * are relative to the viewport origin: drawing calls apply it between Begin and End, and the
 * context's matrix is identity the rest of the time. Clips are different: each push leaves a
 * cairo_save open until its PopClip, so pushes and pops must nest. Shape outlines share
 * StrokeWithPen, and picture drawing apart from BitBlt ends in PaintPart.
 */
#include "platform/soui/render/SRenderTarget.h"

#include "platform/soui/render/SBlur.h"
#include "platform/soui/render/SCairoColor.h"
#include "platform/soui/render/SPath.h"
#include "platform/soui/render/STextLayout.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace SOUI
{
// Negative sizes count as 0. If the bitmap cannot be allocated the canvas becomes 0 x 0, so there
// is still a surface to make the context on; callers can detect this through GetSize.
SRenderTarget::SRenderTarget(int width, int height)
{
    m_canvas.Attach(new SBitmap());
    if (FAILED(m_canvas->Init(std::max(width, 0), std::max(height, 0))))
        m_canvas->Init(0, 0);
    CreateContext();
}

SRenderTarget::~SRenderTarget()
{
    cairo_destroy(m_cr);
}

// A context is tied to the surface it was created on, so it is remade whenever the canvas gets a
// new one. The saved states go with the old context, hence the clip depth returns to 0 and later
// PopClip calls for those clips do nothing.
void SRenderTarget::CreateContext()
{
    if (m_cr)
        cairo_destroy(m_cr);
    m_cr = cairo_create(m_canvas->Surface());
    m_clipDepth = 0;
}

// On failure the existing context and its clips are kept. On success all pushed clips are gone,
// while the origin, pen, font and text colour stay.
HRESULT SRenderTarget::Resize(SIZE size)
{
    const HRESULT hr = m_canvas->Init(size.cx, size.cy);
    if (FAILED(hr))
        return hr;
    CreateContext();
    return S_OK;
}

CSize SRenderTarget::GetSize() const
{
    return m_canvas->Size();
}

void SRenderTarget::SetViewportOrg(POINT org, POINT* old)
{
    if (old)
        *old = m_org;
    m_org = org;
}

void SRenderTarget::OffsetViewportOrg(int dx, int dy, POINT* old)
{
    if (old)
        *old = m_org;
    m_org.Offset(dx, dy);
}

// Whatever is set before the matching End, such as source, operator, dash or an inner clip, is
// undone by it. The current path is not part of cairo's saved state, so it must be used up or
// cleared before End.
void SRenderTarget::Begin()
{
    cairo_save(m_cr);
    cairo_translate(m_cr, m_org.x, m_org.y);
}

void SRenderTarget::End()
{
    cairo_restore(m_cr);
}

// The new clip narrows the one already in force. An empty or inverted rectangle gives a clip of no
// area, which hides all drawing until PopClip.
void SRenderTarget::PushClipRect(const RECT& rc)
{
    cairo_save(m_cr);
    cairo_translate(m_cr, m_org.x, m_org.y);
    const CRect r(rc);
    cairo_rectangle(m_cr, r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
    cairo_clip(m_cr);
    // The clip is fixed on the canvas by now. Without this reset, the next Begin would add the
    // origin a second time; the save from the top stays open for PopClip.
    cairo_identity_matrix(m_cr);
    ++m_clipDepth;
}

void SRenderTarget::PushClipRoundRect(const RECT& rc, POINT radius)
{
    cairo_save(m_cr);
    cairo_translate(m_cr, m_org.x, m_org.y);
    RoundRectPath(rc, radius, 0);
    cairo_clip(m_cr);
    cairo_identity_matrix(m_cr);
    ++m_clipDepth;
}

// Adding 1 makes up for the integer division: a width of 101 gives 51, which RoundRectPath cuts to
// exactly 50.5. A plain 50 would leave a short flat side.
void SRenderTarget::PushClipEllipse(const RECT& rc)
{
    const CRect r(rc);
    PushClipRoundRect(rc, CPoint(r.Width() / 2 + 1, r.Height() / 2 + 1));
}

// The path must be an SPath, the kind SRenderFactory creates. A null path clips everything away,
// yet still counts as a push, so PopClip stays balanced.
void SRenderTarget::PushClipPath(IPath* path)
{
    cairo_save(m_cr);
    cairo_translate(m_cr, m_org.x, m_org.y);
    if (path)
        static_cast<SPath*>(path)->Replay(m_cr);
    cairo_clip(m_cr);
    cairo_identity_matrix(m_cr);
    ++m_clipDepth;
}

void SRenderTarget::PopClip()
{
    // An unmatched cairo_restore would put the context into an error state and stop further
    // drawing, so extra pops are ignored.
    if (m_clipDepth == 0)
        return;
    cairo_restore(m_cr);
    --m_clipDepth;
}

// Outside Begin and End the extents are canvas coordinates; taking off the origin gives the
// coordinates callers draw in. Rounding is outwards, so partly covered pixels are included.
CRect SRenderTarget::GetClipBox() const
{
    double x1, y1, x2, y2;
    cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
    CRect r(static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
            static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2)));
    r.OffsetRect(-m_org.x, -m_org.y);
    return r;
}

COLORREF SRenderTarget::SetTextColor(COLORREF color)
{
    const COLORREF old = m_textColor;
    m_textColor = color;
    return old;
}

// Adds the outline to the current path under whatever matrix is set. Inset moves all four sides
// inwards, and radii are limited to half of what is left. If either radius is 0 the result is a
// plain rectangle; if nothing is left, no path is added.
void SRenderTarget::RoundRectPath(const RECT& rc, POINT radius, double inset)
{
    const double l = rc.left + inset, t = rc.top + inset, r = rc.right - inset, b = rc.bottom - inset;
    if (r <= l || b <= t)
        return;
    const double rx = std::min<double>(std::max<LONG>(radius.x, 0), (r - l) / 2);
    const double ry = std::min<double>(std::max<LONG>(radius.y, 0), (b - t) / 2);
    if (rx <= 0 || ry <= 0)
    {
        cairo_rectangle(m_cr, l, t, r - l, b - t);
        return;
    }
    auto corner = [&](double cx, double cy, double from)
    {
        // The scale makes the unit arc elliptical. It is undone at once so that a later stroke
        // keeps an even line width, while the path points already added stay where they are.
        cairo_save(m_cr);
        cairo_translate(m_cr, cx, cy);
        cairo_scale(m_cr, rx, ry);
        cairo_arc(m_cr, 0, 0, 1, from, from + std::numbers::pi / 2);
        cairo_restore(m_cr);
    };
    // Keeps the first arc from being joined by a line to an earlier current point. The arcs then
    // run clockwise from the top right, and cairo joins each to the next with a straight side.
    cairo_new_sub_path(m_cr);
    corner(r - rx, t + ry, -std::numbers::pi / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, std::numbers::pi / 2);
    corner(l + rx, t + ry, std::numbers::pi);
    cairo_close_path(m_cr);
}

void SRenderTarget::FillSolidRect(const RECT& rc, COLORREF color)
{
    const CRect r(rc);
    if (r.IsRectEmpty())
        return;
    Begin();
    SetSourceColor(m_cr, color);
    cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    cairo_fill(m_cr);
    End();
}

void SRenderTarget::ClearRect(const RECT& rc, COLORREF color)
{
    const CRect r(rc);
    if (r.IsRectEmpty())
        return;
    Begin();
    // SOURCE replaces the pixels, alpha included, where the default operator would blend a
    // translucent colour over them.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(m_cr, color);
    cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    cairo_fill(m_cr);
    End();
}

void SRenderTarget::FillSolidRoundRect(const RECT& rc, POINT radius, COLORREF color)
{
    Begin();
    SetSourceColor(m_cr, color);
    RoundRectPath(rc, radius, 0);
    cairo_fill(m_cr);
    End();
}

void SRenderTarget::FillSolidEllipse(const RECT& rc, COLORREF color)
{
    const CRect r(rc);
    FillSolidRoundRect(rc, CPoint(r.Width() / 2 + 1, r.Height() / 2 + 1), color);
}

void SRenderTarget::FillPath(IPath* path, COLORREF color)
{
    if (!path)
        return;
    Begin();
    SetSourceColor(m_cr, color);
    static_cast<SPath*>(path)->Replay(m_cr);
    cairo_fill(m_cr);
    End();
}

// Strokes the current path with the pen and uses it up. Call it between Begin and End so that the
// width and dashes do not leak into later drawing. Returns false if there was no usable pen.
bool SRenderTarget::StrokeWithPen()
{
    if (!m_pen || m_pen->GetWidth() <= 0)
    {
        // The path would outlive End and turn up in the next fill or stroke, so it is dropped even
        // though nothing is drawn.
        cairo_new_path(m_cr);
        return false;
    }
    const double w = m_pen->GetWidth();
    cairo_set_line_width(m_cr, w);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
    // Dash lengths follow the pen width: at width 2, PS_DASH draws 6 and skips 2, PS_DOT draws 2
    // and skips 2. Other styles come out solid.
    switch (m_pen->GetStyle())
    {
    case PS_DASH:
    {
        const double d[] = {3 * w, w};
        cairo_set_dash(m_cr, d, 2, 0);
        break;
    }
    case PS_DOT:
    {
        const double d[] = {w, w};
        cairo_set_dash(m_cr, d, 2, 0);
        break;
    }
    case PS_DASHDOT:
    {
        const double d[] = {3 * w, w, w, w};
        cairo_set_dash(m_cr, d, 4, 0);
        break;
    }
    default:
        break;
    }
    SetSourceColor(m_cr, m_pen->GetColor());
    cairo_stroke(m_cr);
    return true;
}

void SRenderTarget::DrawRectangle(const RECT& rc)
{
    if (!m_pen)
        return;
    // A stroke spreads half its width to each side of the path, so the path moves in by that half
    // to keep the frame inside rc. With a pen of 2, a 10 x 10 frame runs from 1 to 9 and covers 0
    // to 10.
    const double inset = m_pen->GetWidth() / 2.0;
    const CRect r(rc);
    // The frame's sides would meet or overlap, leaving no hole, so the whole rectangle is filled
    // instead.
    if (r.Width() <= 2 * inset || r.Height() <= 2 * inset)
        return FillSolidRect(rc, m_pen->GetColor());
    Begin();
    cairo_rectangle(m_cr, r.left + inset, r.top + inset, r.Width() - 2 * inset, r.Height() - 2 * inset);
    StrokeWithPen();
    End();
}

void SRenderTarget::DrawRoundRect(const RECT& rc, POINT radius)
{
    if (!m_pen)
        return;
    Begin();
    RoundRectPath(rc, radius, m_pen->GetWidth() / 2.0);
    StrokeWithPen();
    End();
}

void SRenderTarget::DrawEllipse(const RECT& rc)
{
    const CRect r(rc);
    DrawRoundRect(rc, CPoint(r.Width() / 2 + 1, r.Height() / 2 + 1));
}

// Without the half pixel shift a line of width 1 along y = 5 would cover 4.5 to 5.5 and blur over
// two rows; with it the line fills row 5.
void SRenderTarget::DrawLines(const POINT* points, size_t count)
{
    if (!points || count < 2 || !m_pen)
        return;
    // Odd widths sit on pixel centres so one-pixel lines stay sharp.
    const double shift = (m_pen->GetWidth() % 2) ? 0.5 : 0.0;
    Begin();
    cairo_move_to(m_cr, points[0].x + shift, points[0].y + shift);
    for (size_t i = 1; i < count; ++i)
        cairo_line_to(m_cr, points[i].x + shift, points[i].y + shift);
    StrokeWithPen();
    End();
}

void SRenderTarget::DrawPath(IPath* path)
{
    if (!path)
        return;
    Begin();
    static_cast<SPath*>(path)->Replay(m_cr);
    StrokeWithPen();
    End();
}

void SRenderTarget::DrawArrow(POINT from, POINT to, int headLength)
{
    if (!m_pen)
        return;
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double len = std::hypot(dx, dy);
    if (len < 1e-6)
        return;
    const double ux = dx / len, uy = dy / len;
    const double head = std::min<double>(std::max(headLength, 0), len);
    // The shaft stops at the base of the head, so its square end does not show beside the tip.
    // From (0, 0) to (10, 0) with head 4 the base is (6, 0) and the head's back corners are (6, 2)
    // and (6, -2). A head longer than the arrow is cut to its length.
    const double baseX = to.x - ux * head, baseY = to.y - uy * head;
    Begin();
    cairo_move_to(m_cr, from.x, from.y);
    cairo_line_to(m_cr, baseX, baseY);
    StrokeWithPen();
    if (head > 0)
    {
        const double half = head / 2;
        cairo_move_to(m_cr, to.x, to.y);
        cairo_line_to(m_cr, baseX - uy * half, baseY + ux * half);
        cairo_line_to(m_cr, baseX + uy * half, baseY - ux * half);
        cairo_close_path(m_cr);
        SetSourceColor(m_cr, m_pen->GetColor());
        cairo_fill(m_cr);
    }
    End();
}

// Paints src, given in surface pixels, into dst. The low 16 bits of mode choose stretch, tile or
// original size, and the two bits above them the filter. Nothing is drawn unless src lies wholly
// inside the surface, so callers cut it first.
void SRenderTarget::PaintPart(const CRect& dst, cairo_surface_t* surface, const CRect& src, UINT mode,
                              BYTE alpha)
{
    if (!surface || dst.IsRectEmpty() || src.IsRectEmpty())
        return;
    const CRect bounds(0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    const CRect inside = src & bounds;
    if (!(inside == src))
        return;
    // A surface of just this part makes the extend modes work on its edges: tiling repeats the
    // part, not the whole picture.
    cairo_surface_t* sub =
        cairo_surface_create_for_rectangle(surface, src.left, src.top, src.Width(), src.Height());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(sub);
    cairo_matrix_t m;
    const UINT expand = mode & 0xFFFF;
    if (expand == EM_STRETCH)
    {
        // A pattern matrix maps destination to source, so the scale is source over destination: 10
        // pixels stretched over 20 give 0.5. The translation added below is applied before it,
        // bringing dst's corner to 0, 0.
        cairo_matrix_init_scale(&m, static_cast<double>(src.Width()) / dst.Width(),
                                static_cast<double>(src.Height()) / dst.Height());
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    }
    else
    {
        cairo_matrix_init_identity(&m);
        cairo_pattern_set_extend(pattern, expand == EM_TILE ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
    }
    cairo_matrix_translate(&m, -dst.left, -dst.top);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, SBitmap::ToCairoFilter(static_cast<FilterLevel>((mode >> 16) & 0x3)));
    Begin();
    cairo_set_source(m_cr, pattern);
    cairo_rectangle(m_cr, dst.left, dst.top, dst.Width(), dst.Height());
    // Clipping and painting, rather than filling, lets both branches share the area, since cairo
    // applies an overall alpha only when painting. End removes this clip.
    cairo_clip(m_cr);
    if (alpha == 0xFF)
        cairo_paint(m_cr);
    else
        cairo_paint_with_alpha(m_cr, alpha / 255.0);
    End();
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(sub);
}

void SRenderTarget::DrawBitmap(const RECT& dst, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha)
{
    if (!bmp)
        return;
    CRect d(dst);
    // Only the part the picture covers.
    CRect s(xSrc, ySrc, xSrc + d.Width(), ySrc + d.Height());
    const CRect bounds(CPoint(0, 0), bmp->Size());
    CRect cut = s & bounds;
    if (cut.IsRectEmpty())
        return;
    // The destination shrinks by as much as the source lost on each side. With dst 0 to 100, xSrc
    // -10 and a picture 80 wide, the source 0 to 80 lands on 10 to 90, unscaled.
    d = CRect(d.left + cut.left - s.left, d.top + cut.top - s.top, d.left + cut.right - s.left,
              d.top + cut.bottom - s.top);
    PaintPart(d, SurfaceOf(bmp), cut, EM_NULL, alpha);
}

// Only the source is cut to the picture; dst stays whole, so in stretch mode the remaining part
// fills all of it.
void SRenderTarget::DrawBitmapEx(const RECT& dst, IBitmap* bmp, const RECT& src, UINT expandMode, BYTE alpha)
{
    if (!bmp)
        return;
    const CRect s = CRect(src) & CRect(CPoint(0, 0), bmp->Size());
    PaintPart(CRect(dst), SurfaceOf(bmp), s, expandMode, alpha);
}

void SRenderTarget::DrawBitmap9Patch(const RECT& dst, IBitmap* bmp, const RECT& src, const RECT& margin,
                                     UINT expandMode, BYTE alpha)
{
    if (!bmp)
        return;
    const CRect s = CRect(src) & CRect(CPoint(0, 0), bmp->Size());
    const CRect d(dst);
    if (s.IsRectEmpty() || d.IsRectEmpty())
        return;
    // Margins of the source, cut to fit it, then shrunk in proportion when dst is too small.
    int ml = std::clamp<int>(margin.left, 0, s.Width()),
        mr = std::clamp<int>(margin.right, 0, s.Width() - ml);
    int mt = std::clamp<int>(margin.top, 0, s.Height()),
        mb = std::clamp<int>(margin.bottom, 0, s.Height() - mt);
    int dl = ml, dr = mr, dt = mt, db = mb;
    if (dl + dr > d.Width())
    {
        // With margins 10 and 30 and a width of 20, the left gets 10 * 20 / 40 = 5 and the right
        // the remaining 15. Taking the remainder makes the two add up exactly despite integer
        // division.
        dl = ml * d.Width() / (ml + mr);
        dr = d.Width() - dl;
    }
    if (dt + db > d.Height())
    {
        dt = mt * d.Height() / (mt + mb);
        db = d.Height() - dt;
    }
    // Four edges bound three columns or rows, so cell i runs from edge i to i + 1. A zero margin
    // makes an empty cell, which PaintPart skips.
    const int sx[4] = {static_cast<int>(s.left), static_cast<int>(s.left) + ml,
                       static_cast<int>(s.right) - mr, static_cast<int>(s.right)};
    const int sy[4] = {static_cast<int>(s.top), static_cast<int>(s.top) + mt, static_cast<int>(s.bottom) - mb,
                       static_cast<int>(s.bottom)};
    const int dx[4] = {static_cast<int>(d.left), static_cast<int>(d.left) + dl,
                       static_cast<int>(d.right) - dr, static_cast<int>(d.right)};
    const int dy[4] = {static_cast<int>(d.top), static_cast<int>(d.top) + dt, static_cast<int>(d.bottom) - db,
                       static_cast<int>(d.bottom)};
    const UINT filter = expandMode & 0xFFFF0000;
    // Edges and centre tile only for EM_TILE and stretch otherwise. Corners use stretch, which is
    // one to one unless the margins had to shrink.
    const UINT middle = ((expandMode & 0xFFFF) == EM_TILE ? EM_TILE : EM_STRETCH) | filter;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
        {
            const bool corner = row != 1 && col != 1;
            PaintPart(CRect(dx[col], dy[row], dx[col + 1], dy[row + 1]), SurfaceOf(bmp),
                      CRect(sx[col], sy[row], sx[col + 1], sy[row + 1]),
                      corner ? (EM_STRETCH | filter) : middle, alpha);
        }
}

void SRenderTarget::BitBlt(const RECT& dst, IRenderTarget* src, int xSrc, int ySrc, DWORD rop)
{
    if (!src)
        return;
    const CRect d(dst);
    if (d.IsRectEmpty())
        return;
    const CPoint srcOrg = src->GetViewportOrg();
    cairo_surface_t* surface = SurfaceOf(src->GetCurrentBitmap());
    if (!surface)
        return;
    cairo_surface_flush(surface);
    Begin();
    // The offset puts source pixel xSrc + srcOrg.x on d.left. With d.left 50, xSrc 10 and origin 5
    // it is 35, so pixel 15 lands on 50.
    cairo_set_source_surface(m_cr, surface, d.left - xSrc - srcOrg.x, d.top - ySrc - srcOrg.y);
    // SRCCOPY overwrites the target's alpha as well; any other rop is drawn as a normal blend.
    if (rop == SRCCOPY)
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(m_cr, d.left, d.top, d.Width(), d.Height());
    cairo_fill(m_cr);
    End();
}

void SRenderTarget::AlphaBlend(const RECT& dst, IRenderTarget* src, const RECT& srcRect, BYTE alpha)
{
    if (!src)
        return;
    CRect s(srcRect);
    // The source rectangle is relative to the source's own viewport, so its origin is added before
    // cutting to the canvas. What remains is stretched over dst.
    s.OffsetRect(src->GetViewportOrg());
    PaintPart(CRect(dst), SurfaceOf(src->GetCurrentBitmap()), s & CRect(CPoint(0, 0), src->GetSize()),
              EM_STRETCH, alpha);
}

int SRenderTarget::DrawText(const SStringW& text, RECT* rc, UINT format)
{
    if (!rc)
        return 0;
    CRect box(*rc);
    // This mode draws nothing: it resizes rc from its top left corner to fit the text and returns
    // the height. Empty text collapses rc to no size.
    if (format & DT_CALCRECT)
    {
        const CSize size = MeasureText(text, box.Width(), format);
        rc->right = rc->left + size.cx;
        rc->bottom = rc->top + size.cy;
        return size.cy;
    }
    if (text.empty())
        return 0;
    // The layout is made before the origin is applied, exactly as MeasureText makes it.
    const STextLayout layout(m_cr, m_font, text, box.Width(), format, box.Height());
    Begin();
    SetSourceColor(m_cr, m_textColor);
    layout.Draw(m_cr, box, format);
    End();
    if (m_recordCuts)
    {
        // Wrapped lines past the bottom are lost; one line a little taller than its box is not.
        const CRect logical = layout.Logical();
        const bool ellipsis = pango_layout_is_ellipsized(layout.Layout()) != FALSE;
        const bool lines = pango_layout_get_line_count(layout.Layout()) > 1 && logical.Height() > box.Height();
        // A cut is recorded if the text was ellipsized, is wider than its box, or has several
        // lines taller than the box. Its rectangle is stored in canvas coordinates, so it holds
        // after the origin changes.
        if (ellipsis || logical.Width() > box.Width() || lines)
        {
            CRect at = box;
            at.OffsetRect(m_org);
            // What it would take: the whole text on one line, or its lines at the box's width.
            const UINT whole = format & ~static_cast<UINT>(DT_END_ELLIPSIS);
            const CSize needed = MeasureText(text, (format & DT_SINGLELINE) ? -1 : box.Width(), whole);
            m_cuts.push_back(STextCut{text, at, needed, ellipsis});
        }
    }
    return layout.Box().Height();
}

// Switching either way discards the cuts collected so far.
void SRenderTarget::RecordTextCuts(bool on)
{
    m_recordCuts = on;
    m_cuts.clear();
}

// Hands over the list and leaves an empty one; recording goes on if it was on.
std::vector<STextCut> SRenderTarget::TakeTextCuts()
{
    return std::exchange(m_cuts, {});
}

CSize SRenderTarget::MeasureText(const SStringW& text, int maxWidth, UINT format)
{
    if (text.empty())
        return CSize();
    const STextLayout layout(m_cr, m_font, text, maxWidth, format);
    return layout.Box().Size();
}

// BlurBitmap works on the canvas bitmap, not through the context, so the origin and the clip are
// applied by hand here. The area is limited to the clip's bounding box in whole pixels.
void SRenderTarget::Blur(const RECT& rc, float radius)
{
    CRect area(rc);
    area.OffsetRect(m_org);
    double x1, y1, x2, y2;
    cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
    area = area & CRect(static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
                        static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2)));
    BlurBitmap(m_canvas, area, radius);
}
} // namespace SOUI
