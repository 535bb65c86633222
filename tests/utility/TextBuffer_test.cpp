/*
 * Checks how CTextBuffer sizes and reuses its storage as texts of different lengths are formatted
 * into it, including its own text and a zero starting size.
 */
#include "utility/TextBuffer.h"

#include <gtest/gtest.h>

TEST(CTextBuffer, GrowsOnlyWhenTheTextDoesNotFit)
{
    CTextBuffer buf;
    EXPECT_EQ(buf.GetSize(), 260u);
    EXPECT_EQ(std::wstring(buf.GetText()), L"");

    // GetSize counts the terminator: 300 characters give 301. The 10-character text then fits and
    // keeps the block, but the size drops to 11, so the 11-character text, needing 12, moves to a
    // new block.
    buf.Format(L"%s", std::wstring(300, L'x'));
    EXPECT_EQ(buf.GetSize(), 301u);
    EXPECT_EQ(std::wstring(buf.GetText()), std::wstring(300, L'x'));

    const wchar_t* block = buf.GetText();
    buf.Format(L"%s", L"0123456789");
    EXPECT_EQ(buf.GetSize(), 11u);
    EXPECT_EQ(buf.GetText(), block); // same block, its extra room forgotten
    EXPECT_EQ(std::wstring(buf.GetText()), L"0123456789");

    buf.Format(L"%s", L"0123456789A");
    EXPECT_EQ(buf.GetSize(), 12u);
    EXPECT_NE(buf.GetText(), block);
    EXPECT_EQ(std::wstring(buf.GetText()), L"0123456789A");
}

TEST(CTextBuffer, FormatAloneStoresTheTextUnchanged)
{
    CTextBuffer buf(4);
    buf.Format(L"%%s and %s");
    EXPECT_EQ(std::wstring(buf.GetText()), L"%%s and %s");
    EXPECT_EQ(buf.GetSize(), 11u);
}

TEST(CTextBuffer, OwnTextCanBeFormattedIntoItself)
{
    CTextBuffer buf(2);
    buf.Format(L"first");
    // The argument points into the buffer being written, so the old text must stay readable until
    // the result is built.
    buf.Format(L"%s, then more", buf.GetText());
    EXPECT_EQ(std::wstring(buf.GetText()), L"first, then more");
}

TEST(CTextBuffer, ZeroSizeStillHoldsTexts)
{
    CTextBuffer buf(0);
    EXPECT_EQ(std::wstring(buf.GetText()), L"");
    buf.Format(L"");
    EXPECT_EQ(buf.GetSize(), 1u);
    buf.Format(L"ab");
    EXPECT_EQ(std::wstring(buf.GetText()), L"ab");
}
