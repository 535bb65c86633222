#pragma once
// Free helpers of the recorder's encoder module: supported rates and channel counts as
// ascending lists, nearest-value choices, per-codec audio limits and stream copying.
#include <cstdint>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The listed rate nearest to `wanted` (the one above on a tie); `wanted` when the encoder lists none.
AVRational NearestFrameRate(const AVCodec* codec, AVRational wanted);
// Ascending; empty for a null encoder or an unknown name.
std::vector<int> GetSupportedSampleRates(const AVCodec* codec);
std::vector<int> GetSupportedSampleRates(const char* encoderName);
std::vector<int> GetSupportedChannelCounts(const AVCodec* codec);
std::vector<int> GetSupportedChannelCounts(const char* encoderName);
// First value >= `value` of an ascending list; the largest when none is; `value` for an empty list.
int NearestAtLeast(const std::vector<int>& ascending, int value);
// Limits of AMR-NB, MP3, MP2 and AC-3 applied in place.
void AdjustAudioParams(int codecId, std::int64_t& bitRate, int& sampleRate, int& channels);
// Side data, parameters and time base of an opened context into a muxer stream.
void CopyContextToStream(AVStream* stream, const AVCodecContext* context);
// `rate` or its inverse, whichever lies on the same side of 1 as the stream's rate.
AVRational OrientFrameRate(const AVStream* stream, AVRational rate);
// 30/1 for a rate above 240 (a time base passed by mistake), else the rate.
AVRational OrientFrameRate(AVRational rate);
