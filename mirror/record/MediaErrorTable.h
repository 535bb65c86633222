/*
 * Maps FFmpeg error codes to display texts in one constant table that is searched from the top.
 * FFmpeg's own tagged codes come first, then its HTTP codes, then errno values turned negative by
 * AVERROR. Compile-time checks below the table pin the row count and two code values, so an
 * accidental edit or a differing definition stops the build.
 */
#pragma once
// FFmpeg error codes with the texts the recorder shows for them (UTF-8). Read by
// MCErrorInfo::SetError, first matching row wins; the name column is for people only.
#include <cerrno>
#include <cstddef>

// FFmpeg's headers are plain C without C++ guards, so C linkage has to be declared around them for
// their functions to link.
extern "C"
{
#include <libavutil/error.h>
}

// Both strings of a row are literals with static lifetime, so a pointer taken from the table stays
// valid and must not be freed.
struct MediaErrorRow
{
    // Negative, as FFmpeg functions return it: where ENOENT is 2, its row holds -2.
    int code;
    const char* name;
    const char* text;
};

// FFmpeg 5.1 no longer defines it; it is the or of both codes, which equals INPUT_CHANGED.
constexpr int kAverrorInputAndOutputChanged = AVERROR_INPUT_CHANGED | AVERROR_OUTPUT_CHANGED;

// Order matters where two rows share a code, since the first match wins. A new text for a code
// already listed takes effect only above the old row.
inline constexpr MediaErrorRow MediaErrorTable[] = {
    {AVERROR_BSF_NOT_FOUND, "BSF_NOT_FOUND", "未找到比特流过滤器"},
    {AVERROR_BUG, "BUG", "内部错误"},
    {AVERROR_BUG2, "BUG2", "内部错误"},
    {AVERROR_BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL", "缓冲区太小"},
    {AVERROR_DECODER_NOT_FOUND, "DECODER_NOT_FOUND", "未找到解码器"},
    {AVERROR_DEMUXER_NOT_FOUND, "DEMUXER_NOT_FOUND", "未找到解封装器"},
    {AVERROR_ENCODER_NOT_FOUND, "ENCODER_NOT_FOUND", "未找到编码器"},
    {AVERROR_EOF, "EOF", "文件读取已结束"},
    {AVERROR_EXIT, "EXIT", "操作已被要求退出"},
    {AVERROR_EXTERNAL, "EXTERNAL", "外部库异常(请调低输出参数比特率、分辨率等重试)"},
    {AVERROR_FILTER_NOT_FOUND, "FILTER_NOT_FOUND", "未找到过滤器"},
    {AVERROR_INPUT_CHANGED, "INPUT_CHANGED", "输入内容变更"},
    {AVERROR_INVALIDDATA, "INVALIDDATA", "检测到无效数据输入(检测输入文件)"},
    {AVERROR_MUXER_NOT_FOUND, "MUXER_NOT_FOUND", "未找到封装器"},
    {AVERROR_OPTION_NOT_FOUND, "OPTION_NOT_FOUND", "参数设置不合理"},
    {AVERROR_OUTPUT_CHANGED, "OUTPUT_CHANGED", "输出内容变更"},
    {AVERROR_PATCHWELCOME, "PATCHWELCOME", "暂不支持该功能"},
    {AVERROR_PROTOCOL_NOT_FOUND, "PROTOCOL_NOT_FOUND", "未找到协议"},
    {AVERROR_STREAM_NOT_FOUND, "STREAM_NOT_FOUND", "未找到媒体流"},
    {AVERROR_UNKNOWN, "UNKNOWN", "发生未知错误"},
    {AVERROR_EXPERIMENTAL, "EXPERIMENTAL", "该功能仍处于实验阶段"},
    {kAverrorInputAndOutputChanged, "INPUT_AND_OUTPUT_CHANGED", "输入与输出内容均已变更"},
    {AVERROR_HTTP_BAD_REQUEST, "HTTP_BAD_REQUEST", "Server returned 400 Bad Request"},
    {AVERROR_HTTP_UNAUTHORIZED, "HTTP_UNAUTHORIZED", "Server returned 401 Unauthorized"},
    {AVERROR_HTTP_FORBIDDEN, "HTTP_FORBIDDEN", "Server returned 403 Forbidden"},
    {AVERROR_HTTP_NOT_FOUND, "HTTP_NOT_FOUND", "Server returned 404 Not Found"},
    {AVERROR_HTTP_OTHER_4XX, "HTTP_OTHER_4XX", "Server returned 4XX Client Error"},
    {AVERROR_HTTP_SERVER_ERROR, "HTTP_SERVER_ERROR", "Server returned 5XX Server Error"},
    {AVERROR(E2BIG), "E2BIG", "参数列表过长"},
    {AVERROR(EACCES), "EACCES", "权限不足"},
    {AVERROR(EAGAIN), "EAGAIN", "资源暂时不可用，请重试"},
    {AVERROR(EBADF), "EBADF", "无效的文件句柄"},
    {AVERROR(EBUSY), "EBUSY", "设备或资源忙"},
    {AVERROR(ECHILD), "ECHILD", "没有子进程"},
    {AVERROR(EDEADLK), "EDEADLK", "检测到资源死锁"},
    {AVERROR(EDOM), "EDOM", "数值超出定义域"},
    {AVERROR(EEXIST), "EEXIST", "文件已存在"},
    {AVERROR(EFAULT), "EFAULT", "无效的内存地址"},
    {AVERROR(EFBIG), "EFBIG", "文件过大"},
    {AVERROR(EILSEQ), "EILSEQ", "非法的字节序列"},
    {AVERROR(EINTR), "EINTR", "操作被中断"},
    {AVERROR(EINVAL), "EINVAL", "无效参数"},
    {AVERROR(EIO), "EIO", "IO端口异常"},
    {AVERROR(EISDIR), "EISDIR", "目标是文件夹"},
    {AVERROR(EMFILE), "EMFILE", "打开的文件过多"},
    {AVERROR(EMLINK), "EMLINK", "链接过多"},
    {AVERROR(ENAMETOOLONG), "ENAMETOOLONG", "文件名过长"},
    {AVERROR(ENFILE), "ENFILE", "系统打开的文件过多"},
    {AVERROR(ENODEV), "ENODEV", "未找到设备"},
    {AVERROR(ENOENT), "ENOENT", "未找到对应文件或文件夹"},
    {AVERROR(ENOEXEC), "ENOEXEC", "可执行文件格式错误"},
    {AVERROR(ENOLCK), "ENOLCK", "No locks available"},
    {AVERROR(ENOMEM), "ENOMEM", "内存不足"},
    {AVERROR(ENOSPC), "ENOSPC", "硬件(磁盘)存储空间不足"},
    {AVERROR(ENOSYS), "ENOSYS", "功能未实现"},
    {AVERROR(ENOTDIR), "ENOTDIR", "路径不是文件夹"},
    {AVERROR(ENOTEMPTY), "ENOTEMPTY", "文件夹不为空"},
    {AVERROR(ENOTTY), "ENOTTY", "不支持的控制操作"},
    {AVERROR(ENXIO), "ENXIO", "设备或地址不存在"},
    {AVERROR(EPERM), "EPERM", "操作不被允许"},
    {AVERROR(EPIPE), "EPIPE", "管道已断开"},
    {AVERROR(ERANGE), "ERANGE", "结果超出范围"},
    {AVERROR(EROFS), "EROFS", "只读文件"},
    {AVERROR(ESPIPE), "ESPIPE", "无效的定位操作"},
    {AVERROR(ESRCH), "ESRCH", "未找到进程"},
    {AVERROR(EXDEV), "EXDEV", "Cross-device link"},
};

constexpr std::size_t kMediaErrorRows = sizeof MediaErrorTable / sizeof MediaErrorTable[0];
// Adding or removing a row means changing this number too: 28 FFmpeg rows, 6 of them HTTP, and 38
// errno rows make 66.
static_assert(kMediaErrorRows == 66);
// The tag is the characters E, O, F and a space, lowest byte first: 0x20464F45 is 541478725, which
// is then negated.
static_assert(AVERROR_EOF == -541478725);
// The two codes differ only in the lowest bit: as 32-bit values, 0x9C9198FF | 0x9C9198FE gives
// 0x9C9198FF again.
static_assert(kAverrorInputAndOutputChanged == AVERROR_INPUT_CHANGED);
