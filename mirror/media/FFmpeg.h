#pragma once
// The FFmpeg headers the media code uses, with C linkage, and the numeric values the wire
// formats and the rest of the program depend on.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

static_assert(AVMEDIA_TYPE_AUDIO == 1, "side information marks audio as 1");
static_assert(AV_CODEC_FLAG_LOW_DELAY == 0x80000);
static_assert(AV_CODEC_ID_H264 == 27);
static_assert(AV_CODEC_ID_PCM_S16LE == 0x10000);
