/*
 * Installs a callback, once per process, that formats each FFmpeg message passing the level filter
 * and sends it to the debug output, or to the terminal if it is fatal.
 */
#include "mirror/media/FFmpegLog.h"

#include "platform/win/DebugOutput.h"

extern "C"
{
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
std::mutex g_lineLock; // the prefix state spans the pieces of one line

void ToDebugOutput(void* context, int level, const char* format, va_list args)
{
    // FFmpeg hands a custom callback messages of every level, so the filter has to be applied
    // here.
    if (level > av_log_get_level())
        return;
    char line[2048];
    {
        std::lock_guard<std::mutex> lock(g_lineLock);
        static int printPrefix = 1;
        va_list copy;
        va_copy(copy, args);
        av_log_format_line2(context, level, format, copy, line, sizeof line, &printPrefix);
        va_end(copy);
    }
    // Lower numbers are more severe, so this takes in panic as well as fatal.
    if (level <= AV_LOG_FATAL)
    {
        DebugOutput::ToTerminal(line);
        return;
    }
    OutputDebugStringA(line);
}
} // namespace

namespace FFmpegLog
{
void RouteToDebugOutput()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&ToDebugOutput); });
}
} // namespace FFmpegLog
