/*
 * Builds FFmpeg frames by hand. The makers set the format and dimensions first, because
 * av_frame_get_buffer sizes the planes from them, then fill the buffer. The caller owns the
 * result, and a failed buffer allocation gives nullptr.
 */
#include "tests/support/RecordFrames.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>

namespace vnsm_test
{
AVFrame* MakeYuvPicture(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0)
    {
        av_frame_free(&frame);
        return nullptr;
    }
    const std::uint8_t values[3] = {y, u, v};
    for (int plane = 0; plane < 3; ++plane)
    {
        // Chroma rows are half, rounded up: height 5 has 3. Filling whole linesize strides covers
        // the row padding too.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        std::memset(frame->data[plane], values[plane], static_cast<std::size_t>(frame->linesize[plane]) * rows);
    }
    return frame;
}

AVFrame* MakePaintLayer(int width, int height, int x, int y, int size, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0)
    {
        av_frame_free(&frame);
        return nullptr;
    }
    // A new buffer's content is undefined; zeroing it gives alpha 0 outside the square.
    std::memset(frame->data[0], 0, static_cast<std::size_t>(frame->linesize[0]) * height);
    // The square is cut at the right and bottom edges only, so x and y must not be negative. At
    // width 100, x 90 and size 20 paint columns 90 to 99.
    for (int row = y; row < y + size && row < height; ++row)
        for (int column = x; column < x + size && column < width; ++column)
        {
            std::uint8_t* pixel = frame->data[0] + static_cast<std::size_t>(row) * frame->linesize[0] + column * 4;
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            pixel[3] = 255;
        }
    return frame;
}

AVFrame* MakeToneFrame(int sampleRate, int channels, int samples, long long first, int amplitude)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = sampleRate;
    av_channel_layout_default(&frame->ch_layout, channels);
    frame->nb_samples = samples;
    if (av_frame_get_buffer(frame, 0) < 0)
    {
        av_frame_free(&frame);
        return nullptr;
    }
    auto* out = reinterpret_cast<std::int16_t*>(frame->data[0]);
    for (int i = 0; i < samples; ++i)
    {
        // The phase comes from the position in the whole tone, so consecutive frames join without
        // a jump. At 48000 Hz a period is 48 samples and sample 12 holds the peak.
        const double value = amplitude * std::sin(2 * M_PI * 1000.0 * static_cast<double>(first + i) / sampleRate);
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<std::int16_t>(std::lround(value));
    }
    frame->pts = first;
    return frame;
}

// A sine's RMS is its peak over the square root of 2: 8000 gives about -15.3 dB, on the same scale
// as LevelDb.
double ToneLevelDb(int amplitude)
{
    return 20 * std::log10(amplitude / 32768.0 / std::sqrt(2.0));
}
} // namespace vnsm_test
