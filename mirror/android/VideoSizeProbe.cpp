/*
 * Holds one FFmpeg parser and its context across packets, rebuilding both when the codec id
 * changes or no parser is open, so parameter sets from earlier packets still apply to later ones.
 */
#include "mirror/android/VideoSizeProbe.h"

#include "mirror/media/FFmpeg.h"

#include <cstdint>

namespace Android
{
VideoSizeProbe::~VideoSizeProbe()
{
    Reset();
}

void VideoSizeProbe::Reset()
{
    if (m_parser)
        av_parser_close(m_parser);
    m_parser = nullptr;
    avcodec_free_context(&m_context);
    m_codecId = 0;
}

bool VideoSizeProbe::Probe(int codecId, const unsigned char* data, int size, int& width, int& height)
{
    if (codecId != m_codecId || !m_parser)
    {
        Reset();
        m_parser = av_parser_init(codecId);
        m_context = avcodec_alloc_context3(nullptr);
        if (!m_parser || !m_context)
        {
            // Frees whichever of the two was allocated; the next call tries again.
            Reset();
            return false;
        }
        // Every packet is one whole picture (or parameter sets): no searching for boundaries.
        m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        m_codecId = codecId;
    }
    if (!data || size <= 0)
        return false;
    // Cleared so that a size left by an earlier packet cannot pass for this one's.
    m_parser->width = 0;
    m_parser->height = 0;
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(m_parser, m_context, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (m_parser->width <= 0 || m_parser->height <= 0)
        return false;
    // Written only on success; after false the caller's values are unchanged.
    width = m_parser->width;
    height = m_parser->height;
    return true;
}
} // namespace Android
