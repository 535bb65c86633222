// A window whose size is -1 and that has no content of its own wraps its children.
#include "platform/soui/core/SLayout.h"

#include <gtest/gtest.h>

using namespace SOUI;

TEST(SLayoutContent, MinusOneWrapsTheChildren)
{
    struct Case
    {
        const wchar_t* layout;
        const wchar_t* interval;
        const wchar_t* padding;
        int scale;
        CSize want;
    } cases[] = {
        {L"vbox", L"", L"", 100, CSize(70, 50)},          // heights add up, the widest counts
        {L"hbox", L"", L"", 100, CSize(90, 30)},          // widths add up, the tallest counts
        {L"vbox", L"4", L"7,7,7,7", 100, CSize(84, 68)},  // interval between, padding around
        {L"", L"", L"", 100, CSize(70, 30)},              // overlapping: the largest
        {L"vbox", L"", L"", 150, CSize(106, 75)},         // sizes at the scale
    };
    for (const Case& c : cases)
    {
        SLayoutNode a, b, hidden, parent;
        a.size = L"20,30";
        b.size = L"60,20";
        b.extend = L"5,0,5,0";
        hidden.size = L"500,500";
        hidden.visible = false;
        parent.size = L"-1,-1";
        parent.layout = c.layout;
        parent.interval = c.interval;
        parent.padding = c.padding;
        parent.children = {&a, &b, &hidden};
        EXPECT_EQ(SLayout::Measure(parent, CSize(), c.scale), c.want) << c.layout << " " << c.scale;
    }
    // Content of its own (a text) wins; a fixed size is kept.
    SLayoutNode child, text;
    child.size = L"20,30";
    text.size = L"-1,-1";
    text.content = CSize(11, 12);
    text.children = {&child};
    EXPECT_EQ(SLayout::Measure(text, CSize(), 100), CSize(11, 12));
    text.size = L"40,-1";
    text.content = CSize();
    EXPECT_EQ(SLayout::Measure(text, CSize(), 100), CSize(40, 30));
}
