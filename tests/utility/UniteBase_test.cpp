/*
 * Checks the base class that keeps an error text for its subclasses and hands it out as a C
 * string. The text starts empty, is formatted and stored by SetErrText, replaced by the next one
 * and emptied by a reset. Two small subclasses serve the tests: one opens up the setter, the other
 * overrides the virtual methods.
 */
#include "utility/UniteBase.h"

#include <gtest/gtest.h>

namespace
{
class Failing : public CUniteBase
{
public:
    // Makes the setter callable from a test and passes the values on unchanged.
    template <typename... A> void Fail(const wchar_t* fmt, const A&... args) { SetErrText(fmt, args...); }
};

class Overriding : public Failing
{
public:
    const wchar_t* GetErrText() override { return L"overridden"; }
    void ClearErrText() override { ++clears; }
    const wchar_t* GetInfoText() override { return L"info"; }
    int clears = 0;
};
} // namespace

TEST(CUniteBase, StartsEmptyAndClearsToEmpty)
{
    Failing f;
    ASSERT_NE(f.GetErrText(), nullptr);
    EXPECT_STREQ(f.GetErrText(), L"");
    EXPECT_STREQ(f.GetInfoText(), L"");
    f.Fail(L"Err:无法解析命令行参数\r\n%s", L"/x=");
    EXPECT_STREQ(f.LastErrText(), L"Err:无法解析命令行参数\r\n/x=");
    f.ResetErrText();
    ASSERT_NE(f.GetErrText(), nullptr);
    EXPECT_STREQ(f.GetErrText(), L"");
}

TEST(CUniteBase, StoresTextsWholeAndReplacesThem)
{
    Failing f;
    // A thousand characters check that the text is not cut to a fixed buffer.
    const std::wstring longText(1000, L'长');
    f.Fail(L"fetch boost::bad_expression %s", longText);
    EXPECT_EQ(std::wstring(f.GetErrText()), L"fetch boost::bad_expression " + longText);
    f.Fail(L"Err:%d,%s", 7, L"second");
    EXPECT_STREQ(f.GetErrText(), L"Err:7,second");
    // Without values the format is stored as it stands, so the escapes and "%s" in the URL
    // survive.
    f.Fail(L"https://h/p?q=%41%2Fb&x=%s");
    EXPECT_STREQ(f.GetErrText(), L"https://h/p?q=%41%2Fb&x=%s");
}

TEST(CUniteBase, ForwardersDispatchVirtually)
{
    Overriding o;
    // The calls go through the base type, so they reach the overrides only if the forwarders
    // dispatch virtually.
    CUniteBase& base = o;
    EXPECT_STREQ(base.LastErrText(), L"overridden");
    EXPECT_STREQ(base.LastInfoText(), L"info");
    base.ResetErrText();
    EXPECT_EQ(o.clears, 1);
}
