/*
 * Checks where SLayout puts child nodes and how large it measures a box, using node trees built
 * from attribute strings. Lay builds a fresh parent and children, arranges them and hands back the
 * rectangles, and Show turns a rectangle into text for the comparisons. The first tests compare
 * exact pixels and cover two scales, hidden children, weights and unreadable positions. The later
 * ones feed in lengths too big for an int and check that results stop at the limits. A parent
 * holds plain pointers to its children, so the nodes must stay alive and in place until the
 * rectangles have been read.
 */
#include "platform/soui/core/SLayout.h"

#include "platform/soui/base/SUnits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

using namespace SOUI;

namespace
{
using Attrs = std::map<SStringW, SStringW>;

struct Child
{
    // A map hands its attributes over in key order, so offset reaches the node before pos, and pos
    // before size, whatever order a case writes them in.
    Attrs attrs;
    // In pixels already: the vbox case with content 50,20 gives its first child a height of 20 at
    // 150% too, so the next one starts at 20 at both scales.
    CSize content;
};

// One parent (at 0,0 with its size) and its children; returns the children's rectangles.
std::vector<CRect> Lay(const Attrs& parentAttrs, CSize parentSize, const std::vector<Child>& kids, int scale)
{
    SLayoutNode parent;
    for (const auto& [k, v] : parentAttrs)
        EXPECT_TRUE(parent.SetAttribute(k, v)) << std::string(k.begin(), k.end());
    // parent.children holds raw pointers, so each node gets its own allocation: growing this
    // vector moves the unique_ptrs, not the nodes they point to.
    std::vector<std::unique_ptr<SLayoutNode>> nodes;
    for (const Child& c : kids)
    {
        auto n = std::make_unique<SLayoutNode>();
        for (const auto& [k, v] : c.attrs)
            EXPECT_TRUE(n->SetAttribute(k, v));
        n->content = c.content;
        parent.children.push_back(n.get());
        nodes.push_back(std::move(n));
    }
    SLayout::Arrange(parent, CRect(0, 0, parentSize.cx, parentSize.cy), scale);
    std::vector<CRect> out;
    for (auto& n : nodes)
        out.push_back(n->rect);
    return out;
}

std::string Show(const CRect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
} // namespace

TEST(SLayout, TheProjectsPositionsGiveTheirRectanglesAt100And150Percent)
{
    // Rounding shows in the 150% rectangles. For -31 the distance is 46.5, taken as 47, so the
    // left edge is 400 - 47 = 353; a padding of 7 becomes 10.5 and then 11.
    struct Case
    {
        const char* what;
        Attrs parent;
        CSize parentSize;
        // Order matters, since a [ position counts from the sibling before and a box stacks its
        // children in turn. In the 30,[16 case at 150% the first child ends at 30, and 16 scaled
        // is 24, so the last one starts at 54.
        std::vector<Child> kids;
        CRect at100, at150; // of the last child
    } cases[] = {
        {"30,[16: below the previous sibling",
         {},
         {400, 300},
         {{{{L"pos", L"0,0"}, {L"size", L"100,20"}}, {}}, {{{L"pos", L"30,[16"}, {L"size", L"50,10"}}, {}}},
         {30, 36, 80, 46},
         {45, 54, 120, 69}},
        {"|0,[3 with offset -0.5,0: centred under the previous sibling",
         {},
         {400, 300},
         {{{{L"pos", L"0,0"}, {L"size", L"10,10"}}, {}},
          {{{L"pos", L"|0,[3"}, {L"offset", L"-0.5,0"}, {L"size", L"60,20"}}, {}}},
         {170, 13, 230, 33},
         {155, 20, 245, 50}},
        {"-31,5 with size 30,30: from the right edge",
         {},
         {400, 300},
         {{{{L"pos", L"-31,5"}, {L"size", L"30,30"}}, {}}},
         {369, 5, 399, 35},
         {353, 8, 398, 53}},
        {"%dpx: pixels do not scale",
         {},
         {400, 300},
         {{{{L"pos", L"120px,40px"}, {L"width", L"30px"}, {L"height", L"30px"}}, {}}},
         {120, 40, 150, 70},
         {120, 40, 150, 70}},
        {"0,0,-0,-0 inside padding 7",
         {{L"padding", L"7"}},
         {400, 300},
         {{{{L"pos", L"0,0,-0,-0"}}, {}}},
         {7, 7, 393, 293},
         {11, 11, 389, 289}},
        {"50%: a share of the parent, unscaled",
         {},
         {400, 300},
         {{{{L"pos", L"50%,0,-0,50%"}}, {}}},
         {200, 0, 400, 150},
         {200, 0, 400, 150}},
        {"hbox: a weight-1 spacer pushes two buttons right",
         {{L"layout", L"hbox"}, {L"gravity", L"center"}},
         {400, 45},
         {{{{L"weight", L"1"}, {L"size", L"0,0"}}, {}},
          {{{L"size", L"80,30"}}, {}},
          {{{L"size", L"80,30"}, {L"extend", L"10,0,0,0"}}, {}}},
         {320, 7, 400, 37},
         {280, 0, 400, 45}},
        {"vbox: -2 fills the width, -1 takes the content",
         {{L"layout", L"vbox"}},
         {400, 300},
         {{{{L"size", L"-2,-1"}}, {50, 20}}, {{{L"width", L"-1"}, {L"height", L"30"}}, {70, 10}}},
         {0, 20, 70, 50},
         {0, 20, 70, 65}},
        {"vbox: padding and interval",
         {{L"layout", L"vbox"}, {L"padding", L"10,5,10,5"}, {L"interval", L"4"}},
         {400, 300},
         {{{{L"width", L"-2"}, {L"height", L"20"}}, {}}, {{{L"width", L"-2"}, {L"height", L"20"}}, {}}},
         {10, 29, 390, 49},
         {15, 44, 385, 74}},
    };
    for (const Case& c : cases)
    {
        // Each call builds new nodes, so nothing laid out at 100% can carry over into the 150%
        // run. In the hbox case at 100% the buttons use 80 + 80 and the extend 10, the spacer
        // takes the other 230, and the last button starts at 230 + 80 + 10 = 320.
        const CRect got100 = Lay(c.parent, c.parentSize, c.kids, 100).back();
        const CRect got150 = Lay(c.parent, c.parentSize, c.kids, 150).back();
        EXPECT_EQ(Show(got100), Show(c.at100)) << c.what << " at 100%";
        EXPECT_EQ(Show(got150), Show(c.at150)) << c.what << " at 150%";
    }
}

TEST(SLayout, HiddenChildrenTakeNoPlaceAndSpacersShareByWeight)
{
    SLayoutNode box, a, hidden, b, c;
    box.SetAttribute(L"LAYOUT", L"hbox"); // names without regard to case
    for (SLayoutNode* n : {&a, &hidden, &b, &c})
        box.children.push_back(n);
    a.SetAttribute(L"size", L"100,10");
    hidden.SetAttribute(L"size", L"50,10");
    hidden.visible = false;
    // b and c have neither size nor content, hence their zero height. Beside a's 100 there are 300
    // pixels left for weights 1 and 2, so b gets 100 and c gets 200.
    b.SetAttribute(L"weight", L"1");
    c.SetAttribute(L"weight", L"2");
    SLayout::Arrange(box, CRect(0, 0, 400, 10), 100);
    EXPECT_EQ(Show(b.rect), Show(CRect(100, 0, 200, 0))) << "a third of the 300 left";
    EXPECT_EQ(Show(c.rect), Show(CRect(200, 0, 400, 0)));
    EXPECT_FALSE(box.SetAttribute(L"colorText", L"#fff")) << "not a layout attribute";
}

TEST(SLayout, BadPositionsFallBackToTheOriginAndNeverInvert)
{
    SLayoutNode parent, bad, inverted;
    parent.children = {&bad, &inverted};
    // Neither part is a number, so the node lands on the parent's origin (10,10) and keeps its
    // size of 20 by 10.
    bad.SetAttribute(L"pos", L"x,y");
    bad.SetAttribute(L"size", L"20,10");
    // The right and bottom edges lie before the left and top ones. The result must be an empty
    // rectangle, not one of width -50.
    inverted.SetAttribute(L"pos", L"100,100,50,50");
    SLayout::Arrange(parent, CRect(10, 10, 410, 310), 100);
    EXPECT_EQ(Show(bad.rect), Show(CRect(10, 10, 30, 20)));
    EXPECT_EQ(inverted.rect.Width(), 0);
    EXPECT_EQ(inverted.rect.Height(), 0);
}

TEST(SLayout, LengthsPastAnIntStopAtTheLayoutLimit)
{
    // Numbers a layout may hold whose pixels an int cannot: each ends at the limit, and the
    // sums made of them stay in range.
    const struct
    {
        const wchar_t* attribute;
        const wchar_t* value;
    } cases[] = {
        {L"size", L"-1,-2888888888888"}, {L"size", L"4e30,10"},      {L"pos", L"-99999999999,1e38,20,20"},
        {L"pos", L"1e30%,5"},            {L"offset", L"-1e30,1e30"}, {L"weight", L"inf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(S_CW2A(c.attribute)) + "=" + S_CW2A(c.value));
        SLayoutNode parent, child, other;
        // The weight row needs an hbox to share out its width. Building a wstring makes == compare
        // the text rather than two pointers.
        parent.SetAttribute(L"layout", c.attribute == std::wstring(L"weight") ? L"hbox" : L"");
        parent.children = {&child, &other};
        // A default place, which the pos rows then overwrite.
        child.SetAttribute(L"pos", L"0,0");
        child.SetAttribute(c.attribute, c.value);
        other.SetAttribute(L"weight", L"1");
        other.SetAttribute(L"size", L"10,10");
        SLayout::Arrange(parent, CRect(0, 0, 400, 300), 150);
        EXPECT_LE(std::abs(child.rect.left), kMaxLayoutPixels);
        // A far edge is a start plus a length, each allowed up to the limit, hence twice the limit
        // here.
        EXPECT_LE(std::abs(child.rect.bottom), 2 * kMaxLayoutPixels);
        EXPECT_LE(child.rect.Width(), 2 * kMaxLayoutPixels);
    }
}

TEST(SLayout, BoxesWhoseLengthsSumPastAnIntEndAtTheLimit)
{
    // Each length is within the limit, but enough of them add up past 2^31: 2048 children of
    // the limit, or about 512 with both extend edges and an interval.
    const struct
    {
        const char* name;
        const wchar_t* layout;
        // The count takes the sum just past 2048 limits: 2049 children do so by length alone,
        // while 513 lengths, 1026 extends and 512 gaps make 2051.
        int children;
        const wchar_t* size;
        const wchar_t* extend;
        const wchar_t* interval;
    } cases[] = {
        {"vbox of 2049 at the limit", L"vbox", 2049, L"10,9999999", L"", L""},
        {"hbox of 2049 at the limit", L"hbox", 2049, L"9999999,10", L"", L""},
        {"vbox of 513 with extends and an interval", L"vbox", 513, L"10,9999999", L"0,9999999,0,9999999", L"9999999"},
        {"hbox of 513 with extends and an interval", L"hbox", 513, L"9999999,10", L"9999999,0,9999999,0", L"9999999"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool vertical = c.layout == std::wstring(L"vbox");
        SLayoutNode box;
        box.SetAttribute(L"layout", c.layout);
        box.SetAttribute(L"size", L"-1,-1");
        box.SetAttribute(L"interval", c.interval);
        // Made at full size at once, because box.children keeps pointers to the elements and a
        // growing vector would move them.
        std::vector<SLayoutNode> kids(static_cast<size_t>(c.children));
        for (SLayoutNode& k : kids)
        {
            k.SetAttribute(L"size", c.size);
            k.SetAttribute(L"extend", c.extend);
            box.children.push_back(&k);
        }
        const CSize wanted = SLayout::Measure(box, CSize(400, 300), 100);
        EXPECT_EQ(vertical ? wanted.cy : wanted.cx, kMaxLayoutPixels);
        EXPECT_EQ(vertical ? wanted.cx : wanted.cy, 10);

        SLayout::Arrange(box, CRect(0, 0, 400, 300), 100);
        // The children follow each other and keep their lengths until they reach the far end
        // of the positions, where they stay.
        int previousStart = vertical ? kids[0].rect.top : kids[0].rect.left;
        // A leading extend lies ahead of the first child, so in those rows that child starts one
        // limit in.
        EXPECT_EQ(previousStart, c.extend[0] ? kMaxLayoutPixels : 0);
        for (const SLayoutNode& k : kids)
        {
            const int start = vertical ? k.rect.top : k.rect.left, end = vertical ? k.rect.bottom : k.rect.right;
            EXPECT_GE(start, previousStart);
            EXPECT_EQ(end - start, kMaxLayoutPixels);
            previousStart = start;
        }
        // Without this, children piled up near the start of the box would still satisfy the checks
        // in the loop.
        EXPECT_GT(previousStart, 1 << 28) << "the last child is far along";
    }
}

TEST(SLayout, SiblingsEachPlacedAfterTheOneBeforeEndAtTheLimit)
{
    // Each place and length is within the limit, but siblings placed from the one before add them
    // up past 2^31: 1024 of "x,y" (the place and the width each add the limit), 2048 of
    // "left,top,right,bottom".
    const struct
    {
        const char* name;
        int children;
        const wchar_t* pos;
        const wchar_t* size;
        // A share of the sibling's own size, as -0.5 centres a child in the first test. A factor
        // of 1e30 therefore asks for a shift far past an int.
        const wchar_t* offset;
        bool vertical;
    } cases[] = {
        {"1024 x,y siblings along x", 1024, L"[9999999,0", L"9999999,1", L"", false},
        {"1024 x,y siblings along y", 1024, L"0,[9999999", L"1,9999999", L"", true},
        {"1024 x,y siblings moved by their offset", 1024, L"[0,0", L"9999999,1", L"1e30,0", false},
        {"2048 l,t,r,b siblings along x", 2048, L"[9999999,0,[9999999,1", L"", L"", false},
        {"2048 l,t,r,b siblings along y", 2048, L"0,[9999999,1,[9999999", L"", L"", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SLayoutNode parent;
        std::vector<SLayoutNode> kids(static_cast<size_t>(c.children));
        for (SLayoutNode& k : kids)
        {
            k.SetAttribute(L"pos", c.pos);
            k.SetAttribute(L"size", c.size);
            k.SetAttribute(L"offset", c.offset);
            parent.children.push_back(&k);
        }
        SLayout::Arrange(parent, CRect(0, 0, 400, 300), 100);
        // The siblings follow each other until they reach the far end of the positions, where
        // they stay; none is turned inside out.
        int previousStart = 0;
        for (const SLayoutNode& k : kids)
        {
            const int start = c.vertical ? k.rect.top : k.rect.left, end = c.vertical ? k.rect.bottom : k.rect.right;
            EXPECT_GE(start, previousStart);
            EXPECT_GE(end, start);
            EXPECT_LE(end, (1 << 29) + kMaxLayoutPixels);
            previousStart = start;
        }
        EXPECT_GT(previousStart, 1 << 28) << "the last sibling is far along";
    }
}
