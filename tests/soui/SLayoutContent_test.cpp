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

TEST(SLayoutContent, AWrappedTextsHeightFollowsTheWidthItIsGiven)
{
    // A text 300 wide on one line, 20 high a line, wrapped at whatever width it is given.
    struct Case
    {
        const wchar_t* size;
        const wchar_t* extend;
        CSize want;
    } cases[] = {
        {L"120,-1", L"", CSize(120, 60)},    // a fixed width: three lines
        {L"-2,-1", L"", CSize(200, 40)},     // the parent's width: two lines
        {L"-1,-1", L"", CSize(200, 40)},     // its own width, narrowed by the box
        {L"-1,-1", L"0,0,50,0", CSize(150, 40)}, // less what the extend takes
        {L"-1,30", L"", CSize(200, 30)},     // a fixed height stays
        {L"400,-1", L"", CSize(200, 40)},    // wider than the box: narrowed to it
    };
    for (const Case& c : cases)
    {
        SLayoutNode box, text;
        box.layout = L"vbox";
        box.children = {&text};
        text.size = c.size;
        text.extend = c.extend;
        text.content = CSize(300, 20);
        text.heightAt = [](int width) { return (300 + width - 1) / width * 20; };
        SLayout::Arrange(box, CRect(0, 0, 200, 500), 100);
        EXPECT_EQ(text.rect.Size(), c.want) << c.size << " " << c.extend;
    }
    // Its own width, where nothing narrows it, keeps the measured height.
    SLayoutNode text;
    text.size = L"-1,-1";
    text.content = CSize(300, 20);
    text.heightAt = [](int) { return 999; };
    EXPECT_EQ(SLayout::Measure(text, CSize(), 100), CSize(300, 20));
}
