#pragma once
// Places a window's children from their layout attributes. Two kinds of parent:
// - absolute (the default): each child has "pos", either "x,y" (its size then comes from "size",
//   "width", "height" and "offset") or "left,top,right,bottom". An item is a size (px, dp, sp;
//   dp by default) from the parent's near edge; "-n" counts from the far edge, "|n" from the
//   centre, "[n" from the previous visible sibling's far edge, "n%" is a share of the parent.
// - "vbox" / "hbox": children one after the other with "interval" between them; "weight" shares
//   what fixed children leave; "extend" is the space around a child; "gravity" (parent) and
//   "layout_gravity" (child) align children across the box.
// Sizes -1 take the content's size, -2 the parent's; a height -1 under a width the layout gives
// (fixed, -2, or narrowed by a vbox) follows that width where the content wraps. "padding" shrinks the parent's area.
// Every length in dp or sp follows the scale; percentages and offsets do not.
#include "platform/soui/base/SBase.h"

#include <functional>
#include <vector>

namespace SOUI
{
struct SLayoutNode
{
    // Attribute texts as written (an empty text: not given).
    SStringW pos, offset, size, width, height, layout, gravity, layoutGravity, weight, extend, interval, padding;
    CSize content;      // what size -1 takes: text, picture
    // The height -1 takes at a width other than content's (wrapped text: its lines at that
    // width), or < 0 when the height does not follow the width. Empty: it never does.
    std::function<int(int width)> heightAt;
    bool visible = true;
    std::vector<SLayoutNode*> children;
    CRect rect;         // result, in the coordinates of the rectangle given to Arrange
    // Set by a window that places its children itself (a scrolled panel): called with the padded
    // area in place of the children's usual arrangement.
    std::function<void(SLayoutNode&, const CRect& area, int scale)> arrangeChildren;

    // Sets an attribute by its name (any case); false for a name that is not a layout attribute.
    bool SetAttribute(const SStringW& name, const SStringW& value);
};

class SLayout
{
public:
    // Places node at rc and its children (recursively) inside it, at the scale (percent).
    static void Arrange(SLayoutNode& node, const CRect& rc, int scale);
    // The size a node wants given its parent's area (its content for -1, the parent for -2).
    static CSize Measure(const SLayoutNode& node, const CSize& parent, int scale);
    // The usual arrangement of a node's children inside area (absolute, vbox or hbox).
    static void ArrangeChildren(SLayoutNode& node, const CRect& area, int scale);
    // "l,t,r,b" or a single value for all four, each a size at the scale; empty when malformed.
    static CRect ParseEdges(const SStringW& text, int scale);
};
} // namespace SOUI
