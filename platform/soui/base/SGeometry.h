/*
 * Gives the plain Windows structs arithmetic and comparison without adding data. In CRect, moves
 * go through OffsetRect and growing or shrinking through the four-edge InflateRect, while
 * IntersectRect and UnionRect overwrite the object they are called on. Constructors and SetRect
 * store edges as given, reversed ones too; NormalizeRect puts them in order.
 */
#pragma once
// Points, sizes and rectangles with the Windows layout (right and bottom exclusive).
#include "platform/win/WinGdi.h"

#include <algorithm>

namespace SOUI
{
class CPoint : public POINT
{
public:
    constexpr CPoint() : POINT{0, 0} {}
    constexpr CPoint(int x_, int y_) : POINT{x_, y_} {}
    constexpr CPoint(const POINT& p) : POINT(p) {}

    void SetPoint(int x_, int y_)
    {
        x = x_;
        y = y_;
    }
    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    constexpr bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    constexpr CPoint operator+(const CPoint& o) const { return CPoint(x + o.x, y + o.y); }
    constexpr CPoint operator-(const CPoint& o) const { return CPoint(x - o.x, y - o.y); }
    CPoint& operator+=(const CPoint& o)
    {
        Offset(o.x, o.y);
        return *this;
    }
    CPoint& operator-=(const CPoint& o)
    {
        Offset(-o.x, -o.y);
        return *this;
    }
};

class CSize : public SIZE
{
public:
    constexpr CSize() : SIZE{0, 0} {}
    constexpr CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
    constexpr CSize(const SIZE& s) : SIZE(s) {}

    void SetSize(int cx_, int cy_)
    {
        cx = cx_;
        cy = cy_;
    }
    constexpr bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT
{
public:
    constexpr CRect() : RECT{0, 0, 0, 0} {}
    constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& r) : RECT(r) {}
    // A corner at (10,20) with a size of 30 by 40 gives 10,20,40,60.
    constexpr CRect(const POINT& pt, const SIZE& sz) : RECT{pt.x, pt.y, pt.x + sz.cx, pt.y + sz.cy} {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr CSize Size() const { return CSize(Width(), Height()); }
    constexpr CPoint TopLeft() const { return CPoint(left, top); }
    constexpr CPoint BottomRight() const { return CPoint(right, bottom); }
    // The halving drops the fraction towards zero: edges 0 and 5 give 2, -5 and 0 give -2.
    constexpr CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Reversed edges count as empty too; 5,5,5,5 is empty but not null.
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // A point on the right or bottom edge is outside, so of two rectangles side by side only one
    // holds a point on their shared edge.
    constexpr bool PtInRect(const POINT& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }

    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(const POINT& p) { OffsetRect(p.x, p.y); }
    void MoveToX(int x) { OffsetRect(x - left, 0); }
    void MoveToY(int y) { OffsetRect(0, y - top); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void MoveToXY(const POINT& p) { MoveToXY(p.x, p.y); }
    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    // The arguments are distances outwards, not new edges: 10,10,20,20 grown by 5 on each side is
    // 5,5,25,25, ten wider and ten higher.
    void InflateRect(int l, int t, int r, int b)
    {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    void InflateRect(const RECT& m) { InflateRect(m.left, m.top, m.right, m.bottom); }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Nothing stops at zero size: edges 0 and 10 drawn in by 6 become 6 and 4, which counts as
    // empty.
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void DeflateRect(const RECT& m) { DeflateRect(m.left, m.top, m.right, m.bottom); }
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    // The common part; empty (all zero) when there is none. Returns whether it is not empty.
    bool IntersectRect(const RECT& a, const RECT& b)
    {
        // Built apart from the members, so either argument may be this rectangle itself. 0,0,10,10
        // with 5,5,20,20 leaves 5,5,10,10.
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        // Rectangles that only touch, as 0 to 10 and 10 to 20, have no common part.
        if (r.IsRectEmpty())
            r.SetRectEmpty();
        *this = r;
        return !IsRectEmpty();
    }
    // The smallest rectangle holding both; an empty one does not count.
    bool UnionRect(const RECT& a, const RECT& b)
    {
        // The gap between the two is covered as well: 0,0,10,10 and 20,20,30,30 give 0,0,30,30.
        const CRect ra(a), rb(b);
        if (ra.IsRectEmpty())
            *this = rb;
        else if (rb.IsRectEmpty())
            *this = ra;
        else
            SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
        // True only when both inputs are empty; their leftover edges are then cleared to zero.
        if (IsRectEmpty())
        {
            SetRectEmpty();
            return false;
        }
        return true;
    }
    // Compares edges, not areas, so two empty rectangles with different edges are unequal.
    constexpr bool EqualRect(const RECT& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator==(const CRect& o) const { return EqualRect(o); }
    // Works on a temporary, so neither operand changes.
    CRect operator&(const RECT& o) const
    {
        CRect r;
        r.IntersectRect(*this, o);
        return r;
    }
    CRect operator|(const RECT& o) const
    {
        CRect r;
        r.UnionRect(*this, o);
        return r;
    }
};
} // namespace SOUI
