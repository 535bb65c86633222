/*
 * Picks encoder settings that a codec can take and carries an opened encoder's settings over to a
 * muxer stream. The list functions turn a codec's own tables, or fixed ones for some encoders,
 * into ascending lists without duplicates, the form NearestAtLeast relies on. The remaining
 * functions work on single values, either in place or by returning the adjusted one. Nothing here
 * keeps state between calls.
 */
#include "mirror/record/EnCoderHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
bool Named(const AVCodec* codec, const char* name)
{
    return codec && codec->name && std::strcmp(codec->name, name) == 0;
}

// Needs at least one entry. The strict comparison keeps the earlier entry on a tie: 72 lies midway
// between 64 and 80 and gives 64.
int Nearest(const int* table, int count, int value)
{
    int best = table[0];
    for (int i = 1; i < count; ++i)
        if (std::abs(table[i] - value) < std::abs(best - value))
            best = table[i];
    return best;
}
} // namespace

// One pass keeps the closest rate on each side of the target, so the table may be in any order; a
// 0/0 entry ends it. With 25 and 30 listed, 27 gives 25 (2 away against 3).
AVRational NearestFrameRate(const AVCodec* codec, AVRational wanted)
{
    if (!codec || !codec->supported_framerates)
        return wanted;
    const double target = av_q2d(wanted);
    const AVRational* below = nullptr;
    const AVRational* above = nullptr;
    for (const AVRational* r = codec->supported_framerates; r->num != 0 || r->den != 0; ++r)
    {
        // Compares by value: 50/2 matches a listed 25/1 and is returned in the caller's form.
        if (av_cmp_q(*r, wanted) == 0)
            return wanted;
        const double v = av_q2d(*r);
        if (v < target)
        {
            if (!below || v > av_q2d(*below))
                below = r;
        }
        else if (!above || v < av_q2d(*above))
        {
            above = r;
        }
    }
    if (!above)
        return below ? *below : wanted;
    if (!below)
        return *above;
    return target - av_q2d(*below) < av_q2d(*above) - target ? *below : *above;
}

// The encoders matched by name get fixed lists that take precedence over the codec's own table.
std::vector<int> GetSupportedSampleRates(const AVCodec* codec)
{
    if (!codec)
        return {};
    if (Named(codec, "libopencore_amrnb"))
        return {8000};
    if (Named(codec, "ac3"))
        return {32000, 44100, 48000};
    if (Named(codec, "wmav2"))
        return {8000, 11025, 16000, 22050, 44100};
    if (Named(codec, "mp2"))
        return {16000, 22050, 24000, 32000, 44100, 48000};
    if (codec->supported_samplerates && codec->supported_samplerates[0] != 0)
    {
        // FFmpeg's own lists are in no particular order (aac runs down from 96000).
        std::vector<int> rates;
        for (const int* r = codec->supported_samplerates; *r != 0; ++r)
            rates.push_back(*r);
        std::sort(rates.begin(), rates.end());
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
        return rates;
    }
    // An encoder that lists no rates gets this general set instead of an empty list, which is kept
    // for a null codec.
    return {8000, 11025, 16000, 22050, 44100, 48000, 88200, 96000};
}

std::vector<int> GetSupportedSampleRates(const char* encoderName)
{
    // Both branches have the type const AVCodec*, so this reaches the other overload and does not
    // call itself.
    return GetSupportedSampleRates(encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr);
}

std::vector<int> GetSupportedChannelCounts(const AVCodec* codec)
{
    if (!codec)
        return {};
    if (Named(codec, "libopencore_amrnb"))
        return {1};
    if (Named(codec, "libopus"))
        return {1, 2, 5, 6, 7, 8};
    // A layout with zero channels ends the table; without a table mono and stereo are assumed.
    if (!codec->ch_layouts || codec->ch_layouts[0].nb_channels == 0)
        return {1, 2};
    std::vector<int> counts;
    // Several layouts can share a count, hence the duplicates removed below. If each layout has
    // more than 8 channels the result is empty.
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l)
        if (l->nb_channels <= 8)
            counts.push_back(l->nb_channels);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

std::vector<int> GetSupportedChannelCounts(const char* encoderName)
{
    return GetSupportedChannelCounts(encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr);
}

// Takes the first match, so an unsorted list would give a wrong pick. From {8000, 16000, 44100},
// 12000 gives 16000 and 48000 gives 44100.
int NearestAtLeast(const std::vector<int>& ascending, int value)
{
    if (ascending.empty())
        return value;
    for (int v : ascending)
        if (v >= value)
            return v;
    return ascending.back();
}

void AdjustAudioParams(int codecId, std::int64_t& bitRate, int& sampleRate, int& channels)
{
    switch (codecId)
    {
    case AV_CODEC_ID_AMR_NB:
        channels = 1;
        sampleRate = 8000;
        break;
    case AV_CODEC_ID_MP3:
        // Low bit rates cap the sample rate and high ones raise it: 128000 with 22050 Hz gives
        // 32000 Hz. Exactly 64000 matches no branch and changes nothing.
        if (bitRate == 144000)
            sampleRate = std::min(sampleRate, 24000);
        else if (bitRate < 32000)
            sampleRate = std::min(sampleRate, 8000);
        else if (bitRate < 64000)
            sampleRate = std::min(sampleRate, 32000);
        else if (bitRate > 64000)
            sampleRate = std::max(sampleRate, 32000);
        break;
    case AV_CODEC_ID_MP2: {
        static const int kMpeg2Low[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        static const int kMpeg1[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
        bitRate = std::min<std::int64_t>(bitRate, 384000);
        // Whole kilobits: 128500 counts as 128, is found in the table and leaves bitRate at
        // 128500.
        const int kbits = static_cast<int>(bitRate / 1000);
        int low = 0;
        int high = 0;
        // The low table is tried first, so a value in both, such as 128, limits the rate to 24000
        // and turns 44100 into 24000. Otherwise the range is 31999 to 48000: 200000 becomes
        // 192000, and 22050 Hz becomes 48000.
        if (std::find(std::begin(kMpeg2Low), std::end(kMpeg2Low), kbits) != std::end(kMpeg2Low))
        {
            high = 24000;
        }
        else
        {
            if (std::find(std::begin(kMpeg1), std::end(kMpeg1), kbits) == std::end(kMpeg1))
                bitRate = static_cast<std::int64_t>(Nearest(kMpeg1, static_cast<int>(std::size(kMpeg1)), kbits)) * 1000;
            low = 31999;
            high = 48000;
        }
        if (sampleRate < low || sampleRate > high)
            sampleRate = high;
        break;
    }
    case AV_CODEC_ID_AC3:
        if (bitRate <= sampleRate)
            sampleRate = 32000; // the lowest rate AC-3 allows
        if (bitRate <= 32000)
            channels = std::min(channels, 4);
        break;
    default:
        break;
    }
}

void CopyContextToStream(AVStream* stream, const AVCodecContext* context)
{
    if (!stream || !context)
        return;
    // A failed allocation ends just this copying; the parameters and time base below are still
    // set.
    for (int i = 0; i < context->nb_coded_side_data; ++i)
    {
        const AVPacketSideData& sd = context->coded_side_data[i];
        uint8_t* copy = av_stream_new_side_data(stream, sd.type, sd.size);
        if (!copy)
            break;
        std::memcpy(copy, sd.data, sd.size);
    }
    avcodec_parameters_from_context(stream->codecpar, context);
    stream->time_base = context->time_base;
    if (context->codec_type == AVMEDIA_TYPE_VIDEO)
    {
        // Takes one tick of the video time base as one frame, so 1/30 gives 30 frames per second.
        stream->avg_frame_rate = av_inv_q(context->time_base);
        stream->r_frame_rate = stream->avg_frame_rate;
    }
}

AVRational OrientFrameRate(const AVStream* stream, AVRational rate)
{
    if (!stream || rate.num == 0 || rate.den == 0)
        return rate;
    // The average rate is preferred, with r_frame_rate used when its numerator is 0. For a stream
    // at 30/1, a passed 1/25 comes back as 25/1.
    const AVRational own = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    const bool ownAbove = av_q2d(own) > 1.0;
    const bool rateAbove = av_q2d(rate) > 1.0;
    return ownAbove == rateAbove ? rate : av_inv_q(rate);
}

AVRational OrientFrameRate(AVRational rate)
{
    // 90000/1 becomes 30/1 while 60/1 passes unchanged. A zero denominator is returned as it came,
    // before any division.
    if (rate.den != 0 && av_q2d(rate) > 240.0)
        return AVRational{30, 1};
    return rate;
}
