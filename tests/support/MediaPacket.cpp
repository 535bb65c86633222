/*
 * Turns test packets into FFmpeg's own and silences its log.
 */
#include "tests/support/MediaPacket.h"

#include "mirror/media/FFmpeg.h"

#include <cstdlib>
#include <cstring>

namespace TestMedia
{
static_assert(kNoPts == AV_NOPTS_VALUE);

bool MediaPacket::ToAVPacket(AVPacket* packet) const
{
    if (av_new_packet(packet, static_cast<int>(data.size())) < 0)
        return false;
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (!data.empty())
        std::memcpy(packet->data, data.data(), data.size());
    // Set after av_new_packet, which resets these fields to defaults.
    packet->pts = pts;
    packet->dts = dts;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    return true;
}

void QuietFFmpegLog()
{
    const char* debug = std::getenv("VNSM_DEBUG");
    if (!debug || std::strcmp(debug, "1") != 0)
        av_log_set_level(AV_LOG_QUIET);
}
} // namespace TestMedia
