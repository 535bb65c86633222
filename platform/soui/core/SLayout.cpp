/*
 * Turns layout attributes kept as text into pixel rectangles for a tree of nodes. Measuring looks
 * down the tree for sizes: WantedSize asks ChildrenContent about a container without content of
 * its own, and that calls WantedSize again for the children. Arranging hands rectangles down:
 * Arrange stores a node's rectangle, takes off its padding and passes the rest to the node's own
 * hook, ArrangeBox or ArrangeAbsolute, and the latter two call Arrange again for their visible
 * children. Measured sizes are not kept, so the texts are parsed anew in each pass.
 */
#include "platform/soui/core/SLayout.h"

#include "platform/soui/base/SUnits.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace SOUI
{
namespace
{
// What a pos coordinate is measured from: the area's low edge, its high edge (inwards), its
// middle, the far edge of the sibling placed before, or a share of the area's span.
enum class Anchor
{
    Near,
    Far,
    Centre,
    Previous,
    Percent,
};

// One parsed coordinate of "pos". percent counts for Anchor::Percent, size for the other anchors.
struct PosItem
{
    Anchor anchor = Anchor::Near;
    SLayoutSize size;
    float percent = 0.0f;
};

// A leading '-', '|' or '[' picks the anchor and is cut off before the number is read, so "-10" is
// 10 in from the far edge, not minus 10, while "|-20" is 20 before the middle. Empty text fails
// and leaves out as it was.
bool ParseItem(SStringW text, PosItem& out)
{
    text = StrTrim(text);
    if (text.empty())
        return false;
    out = PosItem{};
    switch (text[0])
    {
    case L'-':
        out.anchor = Anchor::Far;
        text.erase(0, 1);
        break;
    case L'|':
        out.anchor = Anchor::Centre;
        text.erase(0, 1);
        break;
    case L'[':
        out.anchor = Anchor::Previous;
        text.erase(0, 1);
        break;
    default:
        break;
    }
    // A percentage is recognised only without an anchor prefix.
    if (!text.empty() && text.back() == L'%' && out.anchor == Anchor::Near)
    {
        wchar_t* end = nullptr;
        const SStringW number = text.substr(0, text.size() - 1);
        out.percent = std::wcstof(number.c_str(), &end);
        out.anchor = Anchor::Percent;
        // The whole text before the '%' must be a number: "50x%" stops at the x and fails, and a
        // lone "%" fails as empty.
        return end && *end == 0 && !number.empty();
    }
    return SLayoutSize::Parse(text, out.size);
}

// Each length ends at kMaxLayoutPixels, but a parent sums as many as it has children (a box's
// lengths, or siblings each placed after the one before): the sums are made in 64 bits, and what
// they give is a length again...
int ClampLength(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, -kMaxLayoutPixels, kMaxLayoutPixels));
}

// ...or a place, which ends far past any screen, where a rectangle's sides and their difference
// still fit an int.
int ClampPosition(long long v)
{
    constexpr long long kMaxPosition = 1LL << 29;
    return static_cast<int>(std::clamp(v, -kMaxPosition, kMaxPosition));
}

// The coordinate of an item along one axis of the parent area [lo, hi).
int Place(const PosItem& item, int lo, int hi, int previousFar, int scale)
{
    // With lo 0, hi 200 and sizes that come to the same number of pixels, "-10" gives 190, "|-20"
    // gives 80, "[5" after a sibling ending at 60 gives 65, and "25%" gives 50.
    const long long v = item.size.toPixelSize(scale);
    switch (item.anchor)
    {
    case Anchor::Far:
        return ClampPosition(hi - v);
    case Anchor::Centre:
        return ClampPosition((0LL + lo + hi) / 2 + v);
    case Anchor::Previous:
        return ClampPosition(previousFar + v);
    case Anchor::Percent:
        return ClampPosition(lo + 0LL + RoundToPixels(std::trunc((0LL + hi - lo) * item.percent / 100.0f)));
    case Anchor::Near:
    default:
        return ClampPosition(lo + v);
    }
}

// One length: -1 content, -2 parent, else a size at the scale. Empty gives fallback.
int Length(const SStringW& text, int content, int parent, int scale, int fallback)
{
    // Text that does not parse is treated like empty text, so a mistyped length gives the fallback
    // rather than zero.
    SLayoutSize s;
    if (text.empty() || !SLayoutSize::Parse(StrTrim(text), s))
        return fallback;
    if (s.fSize == -1.0f)
        return content;
    if (s.fSize == -2.0f)
        return parent;
    // Negative sizes other than the two special values become 0, so a length is never below zero
    // unless content, parent or fallback is.
    return std::max(0, s.toPixelSize(scale));
}

// "a,b" or "a" into two texts.
void Pair(const SStringW& text, SStringW& a, SStringW& b)
{
    // A single value serves for both halves; parts after the second are ignored.
    const std::vector<SStringW> parts = StrSplit(text, L',');
    a = parts.size() > 0 ? parts[0] : SStringW();
    b = parts.size() > 1 ? parts[1] : a;
}

// Declared ahead because ChildrenContent and WantedSize call each other; the default for
// widthLimit belongs to this declaration.
CSize WantedSize(const SLayoutNode& n, const CSize& parent, int scale, int widthLimit = kMaxLayoutPixels);

// What -1 takes for a window without content of its own: its shown children, stacked along a box
// or overlapping, plus its padding.
CSize ChildrenContent(const SLayoutNode& n, int scale)
{
    const SStringW layout = StrLower(StrTrim(n.layout));
    const bool vertical = layout == L"vbox", horizontal = layout == L"hbox";
    long long along = 0, across = 0, count = 0;
    for (const SLayoutNode* c : n.children)
    {
        // Hidden children take no room and add no interval.
        if (!c->visible)
            continue;
        const CRect ext = SLayout::ParseEdges(c->extend, scale);
        // The parent's size is what is being worked out here, so a child that asks for -2 is given
        // an empty parent and counts as 0 plus its extend.
        const CSize s = WantedSize(*c, CSize(), scale);
        const long long cx = 0LL + s.cx + ext.left + ext.right, cy = 0LL + s.cy + ext.top + ext.bottom;
        if (vertical)
            along += cy, across = std::max(across, cx);
        else if (horizontal)
            along += cx, across = std::max(across, cy);
        else
            along = std::max(along, cx), across = std::max(across, cy);
        ++count;
    }
    // Without a shown child the result is empty, padding included.
    if (count == 0)
        return CSize();
    // Intervals lie only between children: a vbox of three 20-pixel children with interval 5 and
    // padding 4 on each side is 60 + 10 + 8 = 78 high.
    if ((vertical || horizontal) && !n.interval.empty())
        along += Length(n.interval, 0, 0, scale, 0) * (count - 1);
    const CRect pad = SLayout::ParseEdges(n.padding, scale);
    const long long cx = vertical ? across : along, cy = vertical ? along : across;
    return CSize(ClampLength(cx + pad.left + pad.right), ClampLength(cy + pad.top + pad.bottom));
}

// widthLimit: the most a vbox gives across; wrapped text takes its height at that width.
CSize WantedSize(const SLayoutNode& n, const CSize& parent, int scale, int widthLimit)
{
    // "size" replaces both width and height when it is set.
    SStringW w = n.width, h = n.height;
    if (!n.size.empty())
        Pair(n.size, w, h);
    CSize content = n.content;
    // The children are measured only when a side asks for -1 and the node has no content size
    // itself, which spares the recursion for nodes of a given size.
    if (content.cx == 0 && content.cy == 0 && !n.children.empty() &&
        (StrTrim(w) == L"-1" || StrTrim(h) == L"-1"))
        content = ChildrenContent(n, scale);
    // A side with no usable text falls back to the node's own content, not to the size just taken
    // from its children.
    CSize wanted(Length(w, content.cx, parent.cx, scale, n.content.cx),
                 Length(h, content.cy, parent.cy, scale, n.content.cy));
    // Wrapped text given another width than its own is as high as its lines at that width.
    const int across = std::min<int>(wanted.cx, widthLimit);
    // content.cy already fits the node's own width, so heightAt is asked only when the width
    // differs. The limit affects the height alone; wanted.cx stays uncut and the box trims it
    // later.
    if (n.heightAt && StrTrim(h) == L"-1" && across > 0 && across != n.content.cx)
    {
        const int at = n.heightAt(across);
        // A negative answer keeps the height found above.
        if (at >= 0)
            wanted.cy = at;
    }
    return wanted;
}

void ArrangeAbsolute(SLayoutNode& node, const CRect& area, int scale)
{
    // Starts as an empty rectangle at the area's top-left corner, so '[' on the first shown child
    // measures from there.
    CRect previous(area.left, area.top, area.left, area.top);
    for (SLayoutNode* child : node.children)
    {
        if (!child->visible)
            continue;
        const std::vector<SStringW> items = child->pos.empty() ? std::vector<SStringW>() : StrSplit(child->pos, L',');
        CRect r;
        PosItem p[4];
        // With another number of items, or one that does not parse, the whole pos is dropped and
        // the child starts at the area's top-left. The check also keeps the loop within the four
        // entries of p.
        bool ok = items.size() == 2 || items.size() == 4;
        for (std::size_t i = 0; ok && i < items.size(); ++i)
            ok = ParseItem(items[i], p[i]);
        const CSize wanted = WantedSize(*child, area.Size(), scale);
        if (ok && items.size() == 4)
        {
            r.left = Place(p[0], area.left, area.right, previous.right, scale);
            r.top = Place(p[1], area.top, area.bottom, previous.bottom, scale);
            // Crossed edges give an empty rectangle instead of a negative width; "0,0,-0,-0" fills
            // the area.
            r.right = std::max<int>(r.left, Place(p[2], area.left, area.right, previous.right, scale));
            r.bottom = std::max<int>(r.top, Place(p[3], area.top, area.bottom, previous.bottom, scale));
        }
        else
        {
            // Without four usable coordinates the child has its wanted size, and pos gives at most
            // its corner. "offset" applies on this path alone.
            long long x = area.left, y = area.top;
            if (ok)
            {
                x = Place(p[0], area.left, area.right, previous.right, scale);
                y = Place(p[1], area.top, area.bottom, previous.bottom, scale);
            }
            // "offset" moves the window by fractions of its own size (-0.5 centres it on x).
            SStringW fx, fy;
            Pair(child->offset, fx, fy);
            if (!child->offset.empty())
            {
                // The shift is cut towards zero: -0.5 of a width of 101 moves the child 50 pixels
                // left. A single offset value moves it on both axes.
                x += RoundToPixels(std::trunc(std::wcstof(StrTrim(fx).c_str(), nullptr) * wanted.cx));
                y += RoundToPixels(std::trunc(std::wcstof(StrTrim(fy).c_str(), nullptr) * wanted.cy));
            }
            const int left = ClampPosition(x), top = ClampPosition(y);
            r = CRect(left, top, left + wanted.cx, top + wanted.cy);
        }
        SLayout::Arrange(*child, r, scale);
        // The next '[' counts from this right and bottom edge, offset included; skipped hidden
        // children do not change it.
        previous = r;
    }
}

// Stacks the shown children along one axis in three steps: fixed lengths are summed with extends
// and intervals, weighted children divide the rest, then each child is placed across the box by
// gravity. Fixed lengths are not shrunk when they exceed the area, so later children then run past
// its end.
void ArrangeBox(SLayoutNode& node, const CRect& area, int scale, bool vertical)
{
    const int interval = node.interval.empty() ? 0 : Length(node.interval, 0, 0, scale, 0);
    std::vector<SLayoutNode*> shown;
    for (SLayoutNode* c : node.children)
        if (c->visible)
            shown.push_back(c);
    const int along = vertical ? area.Height() : area.Width();
    const int across = vertical ? area.Width() : area.Height();
    // First pass: fixed lengths and the total weight.
    std::vector<int> lengths(shown.size(), 0);
    std::vector<float> weights(shown.size(), 0.0f);
    float totalWeight = 0.0f;
    // The empty case is split off because size() - 1 is unsigned and would wrap.
    long long used = shown.empty() ? 0 : interval * static_cast<long long>(shown.size() - 1);
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        const SLayoutNode& c = *shown[i];
        const CRect ext = SLayout::ParseEdges(c.extend, scale);
        used += vertical ? 0LL + ext.top + ext.bottom : 0LL + ext.left + ext.right;
        const float weight = c.weight.empty() ? 0.0f : std::wcstof(c.weight.c_str(), nullptr);
        // A weight past any sensible share (or no number at all) counts as the largest one.
        weights[i] = std::isfinite(weight) ? std::clamp(weight, 0.0f, 1e6f) : (weight > 0 ? 1e6f : 0.0f);
        // A child with a weight gives up its own length along the box; a zero or negative weight
        // leaves it a fixed one.
        if (weights[i] > 0.0f)
        {
            totalWeight += weights[i];
            continue;
        }
        const int limit = vertical ? across - ext.left - ext.right : kMaxLayoutPixels;
        const CSize wanted = WantedSize(c, area.Size(), scale, std::max(0, limit));
        lengths[i] = vertical ? wanted.cy : wanted.cx;
        used += lengths[i];
    }
    // Weighted children share what is left; the last one takes the rounding remainder.
    int left = ClampLength(std::max(0LL, along - used));
    // When fixed children already overfill the box this is 0, and weighted children get no length.
    float weightLeft = totalWeight;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (weights[i] > 0.0f)
        {
            // Dividing by the weight still open keeps the shares adding up: 100 pixels over three
            // weights of 1 give 33, then 67 / 2 cut to 33, then the remaining 34.
            const int share = weightLeft <= weights[i] ? left : RoundToPixels(std::trunc(left * weights[i] / weightLeft));
            lengths[i] = share;
            left -= share;
            weightLeft -= weights[i];
        }
    long long cursor = vertical ? area.top : area.left;
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        SLayoutNode& c = *shown[i];
        const CRect ext = SLayout::ParseEdges(c.extend, scale);
        const int extAcross = vertical ? ext.left + ext.right : ext.top + ext.bottom;
        const CSize wanted = WantedSize(c, area.Size(), scale, vertical ? std::max(0, across - extAcross) : kMaxLayoutPixels);
        int cross = std::min(vertical ? wanted.cx : wanted.cy, across - extAcross);
        SStringW w = c.width, h = c.height;
        if (!c.size.empty())
            Pair(c.size, w, h);
        // The minimum above holds a child to the box's width even where negative extends should
        // widen it: with across 100 and extAcross -10, this makes it 110.
        if (StrTrim(vertical ? w : h) == L"-2")
            cross = across - extAcross; // "match parent" leaves the extend out
        cross = std::max(0, cross);
        // The child's own gravity replaces the box's. "right" and "bottom" mean the far side in
        // either direction, and an unknown word leaves the child at the near side.
        const SStringW g = StrLower(c.layoutGravity.empty() ? node.gravity : c.layoutGravity);
        const int lo = (vertical ? area.left + ext.left : area.top + ext.top);
        const int hi = (vertical ? area.right - ext.right : area.bottom - ext.bottom);
        int at = lo;
        if (g == L"center" || g == L"centre")
            at = lo + (hi - lo - cross) / 2;
        else if (g == L"right" || g == L"bottom")
            at = hi - cross;
        cursor += vertical ? ext.top : ext.left;
        // Only the placed start is clamped; the cursor itself runs on in 64 bits.
        const int start = ClampPosition(cursor);
        const CRect r = vertical ? CRect(at, start, at + cross, start + lengths[i])
                                 : CRect(start, at, start + lengths[i], at + cross);
        cursor += 0LL + lengths[i] + (vertical ? ext.bottom : ext.right) + interval;
        SLayout::Arrange(c, r, scale);
    }
}
} // namespace

// Stores the text unparsed under a name matched without regard to case. False means the name is
// not a layout attribute; a bad value is not reported here but takes its fallback at layout.
bool SLayoutNode::SetAttribute(const SStringW& name, const SStringW& value)
{
    struct Entry
    {
        const wchar_t* name;
        SStringW SLayoutNode::*field;
    };
    static const Entry entries[] = {
        {L"pos", &SLayoutNode::pos},           {L"offset", &SLayoutNode::offset},
        {L"size", &SLayoutNode::size},         {L"width", &SLayoutNode::width},
        {L"height", &SLayoutNode::height},     {L"layout", &SLayoutNode::layout},
        {L"gravity", &SLayoutNode::gravity},   {L"layout_gravity", &SLayoutNode::layoutGravity},
        {L"weight", &SLayoutNode::weight},     {L"extend", &SLayoutNode::extend},
        {L"interval", &SLayoutNode::interval}, {L"padding", &SLayoutNode::padding},
    };
    for (const Entry& e : entries)
        if (StrEqualNoCase(name, e.name))
        {
            this->*e.field = value;
            return true;
        }
    return false;
}

CSize SLayout::Measure(const SLayoutNode& node, const CSize& parent, int scale)
{
    return WantedSize(node, parent, scale);
}

// The rectangle is stored before the children are placed, so a hook already finds it in the node;
// the hook gets the area inside the padding and replaces the built-in arrangement.
void SLayout::Arrange(SLayoutNode& node, const CRect& rc, int scale)
{
    node.rect = rc;
    const CRect pad = SLayout::ParseEdges(node.padding, scale);
    CRect area(rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom);
    // Padding larger than the node leaves an empty area rather than a reversed one.
    area.right = std::max(area.right, area.left);
    area.bottom = std::max(area.bottom, area.top);
    if (node.arrangeChildren)
        node.arrangeChildren(node, area, scale);
    else
        ArrangeChildren(node, area, scale);
}

// Any layout other than vbox or hbox, an empty one included, places children by pos.
void SLayout::ArrangeChildren(SLayoutNode& node, const CRect& area, int scale)
{
    const SStringW kind = StrLower(StrTrim(node.layout));
    if (kind == L"vbox")
        ArrangeBox(node, area, scale, true);
    else if (kind == L"hbox")
        ArrangeBox(node, area, scale, false);
    else
        ArrangeAbsolute(node, area, scale);
}

// Reads "left,top,right,bottom", or one value for all four sides, as four widths held in a CRect.
// Two or three values give no edges at all, while one unreadable value out of four counts as 0
// alone.
CRect SLayout::ParseEdges(const SStringW& text, int scale)
{
    if (text.empty())
        return CRect();
    std::vector<SStringW> parts = StrSplit(text, L',');
    if (parts.size() == 1)
        parts.assign(4, parts[0]);
    if (parts.size() != 4)
        return CRect();
    int v[4];
    for (int i = 0; i < 4; ++i)
    {
        SLayoutSize s;
        v[i] = SLayoutSize::Parse(StrTrim(parts[i]), s) ? s.toPixelSize(scale) : 0;
    }
    return CRect(v[0], v[1], v[2], v[3]);
}
} // namespace SOUI
