/*
 * Checks that an error code is recorded with its place and a readable text, and that the errno
 * part of the text table fits this C library. Where a case names no text of its own, the expected
 * one is what av_strerror gives, computed by StrError at run time.
 */
#include "mirror/record/MCErrorInfo.h"
#include "mirror/record/MediaErrorTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
std::string StrError(int code)
{
    // The buffer is zeroed and its last byte held back, so the text always ends. The result of
    // av_strerror is ignored because it writes a generic message even for codes it does not know.
    char buffer[256] = {};
    av_strerror(code, buffer, sizeof buffer - 1);
    return buffer;
}
} // namespace

TEST(MCErrorInfo, TextsByCode)
{
    struct Case
    {
        int code;
        std::string want; // empty: FFmpeg's own text for the code
    };
    const Case cases[] = {
        {AVERROR(ENOSPC), "硬件(磁盘)存储空间不足"},
        {AVERROR(EROFS), "只读文件"},
        {AVERROR(EACCES), "权限不足"},
        {AVERROR(EINVAL), "无效参数"},
        {AVERROR(EAGAIN), "资源暂时不可用，请重试"},
        {AVERROR(ENOLCK), "No locks available"},
        {AVERROR(EXDEV), "Cross-device link"},
        {AVERROR_ENCODER_NOT_FOUND, "未找到编码器"},
        {AVERROR_MUXER_NOT_FOUND, "未找到封装器"},
        {AVERROR_EOF, "文件读取已结束"},
        {AVERROR_HTTP_NOT_FOUND, "Server returned 404 Not Found"},
        {kAverrorInputAndOutputChanged, "输入内容变更"},
        // The first row is never used: its code reads FFmpeg's words.
        {AVERROR_BSF_NOT_FOUND, ""},
        {5, ""},
        {-123456, ""},
    };
    for (const Case& c : cases)
    {
        // A new object for each row, so no text can be left over from the row before.
        MCErrorInfo info;
        info.SetError(c.code, "MCMuxerBase::WriteHead");
        const std::string want = c.want.empty() ? StrError(c.code) : c.want;
        EXPECT_EQ(info.text, want) << c.code;
        EXPECT_FALSE(info.text.empty()) << c.code;
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.where, "MCMuxerBase::WriteHead") << "the place is kept verbatim";
        EXPECT_TRUE(info.HasError());
    }
    // If both texts were equal, the empty BSF row above could not tell which source was used.
    EXPECT_NE(StrError(AVERROR_BSF_NOT_FOUND), "未找到比特流过滤器");
}

TEST(MCErrorInfo, StartsEmptyAndCopiesWhole)
{
    MCErrorInfo info;
    EXPECT_EQ(info.code, 0);
    EXPECT_FALSE(info.HasError());
    info.SetError(AVERROR(EIO), "A::B");
    MCErrorInfo copy;
    copy = info;
    EXPECT_EQ(copy.code, AVERROR(EIO));
    EXPECT_EQ(copy.where, "A::B");
    EXPECT_EQ(copy.text, "IO端口异常");
    info.SetError(AVERROR(ENOMEM), "C::D");
    EXPECT_EQ(info.text, "内存不足");
    EXPECT_EQ(info.where, "C::D") << "a later error replaces the earlier one";
}

TEST(MediaErrorTable, ErrnoRowsUseThisCLibrary)
{
    // glibc's numbers, not another platform's.
    static_assert(AVERROR(EDEADLK) == -35 && AVERROR(ENOLCK) == -37 && AVERROR(ENOSYS) == -38);
    static_assert(AVERROR(ENOTEMPTY) == -39 && AVERROR(EILSEQ) == -84);
    std::set<int> errnoCodes;
    // Errno rows start at 28; the two checks after the loop pin that border by name. The bound of
    // -200 keeps out FFmpeg's tag codes, which are large negative numbers.
    for (size_t i = 28; i < kMediaErrorRows; ++i)
    {
        EXPECT_GT(MediaErrorTable[i].code, -200) << MediaErrorTable[i].name;
        errnoCodes.insert(MediaErrorTable[i].code);
        EXPECT_STRNE(MediaErrorTable[i].text, "") << MediaErrorTable[i].name;
    }
    // Two rows with the same code would collapse in the set and make it smaller. glibc's EAGAIN
    // and EWOULDBLOCK, for example, are one number.
    EXPECT_EQ(errnoCodes.size(), kMediaErrorRows - 28) << "every errno row is reachable";
    EXPECT_STREQ(MediaErrorTable[27].name, "HTTP_SERVER_ERROR");
    EXPECT_STREQ(MediaErrorTable[28].name, "E2BIG");
}
