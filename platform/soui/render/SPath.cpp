/*
 * Records shapes as a list of move, line, cubic and close steps, and plays that list into a cairo
 * context on demand. Quadratic curves, rectangles, rounded rectangles and ovals are all broken
 * down into those four steps, so getBounds and Replay need to know nothing else. Coordinates are
 * stored untransformed; the matrix set on the context during Replay decides where they land.
 */
#include "platform/soui/render/SPath.h"

#include <cmath>

namespace SOUI
{
void SPath::quadTo(float x1, float y1, float x2, float y2)
{
    // A quadratic curve is the cubic with control points two thirds of the way to (x1, y1).
    float x0 = 0, y0 = 0;
    // Walks back to the latest end point, which is where this curve starts: v[0], v[1] for a move
    // or line, v[4], v[5] for a cubic.
    for (auto it = m_ops.rbegin(); it != m_ops.rend(); ++it)
    {
        if (it->op == Op::Move || it->op == Op::Line)
        {
            x0 = it->v[0];
            y0 = it->v[1];
            break;
        }
        if (it->op == Op::Cubic)
        {
            x0 = it->v[4];
            y0 = it->v[5];
            break;
        }
    }
    // From (0, 0) with control (3, 3) and end (6, 0), the cubic's control points are (2, 2) and
    // (4, 2).
    cubicTo(x0 + 2.0f / 3 * (x1 - x0), y0 + 2.0f / 3 * (y1 - y0), x2 + 2.0f / 3 * (x1 - x2),
            y2 + 2.0f / 3 * (y1 - y2), x2, y2);
}

void SPath::addRect(const RECT& rc)
{
    moveTo(static_cast<float>(rc.left), static_cast<float>(rc.top));
    lineTo(static_cast<float>(rc.right), static_cast<float>(rc.top));
    lineTo(static_cast<float>(rc.right), static_cast<float>(rc.bottom));
    lineTo(static_cast<float>(rc.left), static_cast<float>(rc.bottom));
    close();
}

void SPath::addRoundRect(const RECT& rc, float rx, float ry)
{
    const float l = static_cast<float>(rc.left), t = static_cast<float>(rc.top);
    const float r = static_cast<float>(rc.right), b = static_cast<float>(rc.bottom);
    // A radius is held between 0 and half the side, so opposite corners can meet but not overlap.
    rx = std::min(std::max(rx, 0.0f), (r - l) / 2);
    ry = std::min(std::max(ry, 0.0f), (b - t) / 2);
    constexpr float k = 0.5522847f; // cubic approximation of a quarter circle
    // Starts after the top left corner and runs through the top right, bottom right and bottom
    // left. With rx = 10 each control point lies about 5.5 along the tangent from its arc's end.
    moveTo(l + rx, t);
    lineTo(r - rx, t);
    cubicTo(r - rx + k * rx, t, r, t + ry - k * ry, r, t + ry);
    lineTo(r, b - ry);
    cubicTo(r, b - ry + k * ry, r - rx + k * rx, b, r - rx, b);
    lineTo(l + rx, b);
    cubicTo(l + rx - k * rx, b, l, b - ry + k * ry, l, b - ry);
    lineTo(l, t + ry);
    cubicTo(l, t + ry - k * ry, l + rx - k * rx, t, l + rx, t);
    close();
}

// With radii of half the width and height the straight sides shrink to nothing, leaving four
// quarter curves.
void SPath::addOval(const RECT& rc)
{
    const float w = static_cast<float>(rc.right - rc.left), h = static_cast<float>(rc.bottom - rc.top);
    addRoundRect(rc, w / 2, h / 2);
}

CRect SPath::getBounds() const
{
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    auto take = [&](float x, float y)
    {
        if (!any)
        {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    for (const Step& s : m_ops)
    {
        if (s.op == Op::Move || s.op == Op::Line)
            take(s.v[0], s.v[1]);
        else if (s.op == Op::Cubic)
            for (int i = 0; i < 6; i += 2)
                take(s.v[i], s.v[i + 1]);
    }
    if (!any)
        return CRect();
    return CRect(static_cast<int>(std::floor(minX)), static_cast<int>(std::floor(minY)),
                 static_cast<int>(std::ceil(maxX)), static_cast<int>(std::ceil(maxY)));
}

void SPath::Replay(cairo_t* cr) const
{
    for (const Step& s : m_ops)
    {
        switch (s.op)
        {
        case Op::Move:
            cairo_move_to(cr, s.v[0], s.v[1]);
            break;
        case Op::Line:
            cairo_line_to(cr, s.v[0], s.v[1]);
            break;
        case Op::Cubic:
            cairo_curve_to(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
            break;
        case Op::Close:
            cairo_close_path(cr);
            break;
        }
    }
}
} // namespace SOUI
