#pragma once
// FFmpeg's own messages go to the program's debug output instead of standard error: a decoder
// says "no frame!" at error level while a stream starts, and the encoders print their settings
// and statistics at every recording. Only FFmpeg's fatal lines (it cannot go on, often just
// before an abort) still reach standard error; failures that matter to the user are reported by
// the program itself.
namespace FFmpegLog
{
// Installs the route; once per process, before FFmpeg is used. Keeps av_log's level.
void RouteToDebugOutput();
} // namespace FFmpegLog
