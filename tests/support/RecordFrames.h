#pragma once
// Frames as the recorder's cache holds them, made directly: a decoded picture in yuv420p, a
// BGRA paint layer with an opaque square, a stretch of a sine tone in S16. Free with
// av_frame_free.
#include <cstdint>

struct AVFrame;

namespace vnsm_test
{
// A picture of one colour (in YUV, limited range).
AVFrame* MakeYuvPicture(int width, int height, std::uint8_t y = 40, std::uint8_t u = 128, std::uint8_t v = 128);
// A transparent layer with an opaque square of colour b, g, r at x, y.
AVFrame* MakePaintLayer(int width, int height, int x = 0, int y = 0, int size = 0, std::uint8_t b = 0,
                        std::uint8_t g = 0, std::uint8_t r = 255);
// `samples` samples of a 1 kHz tone of peak `amplitude` (16-bit units) in interleaved S16,
// starting at sample `first`.
AVFrame* MakeToneFrame(int sampleRate, int channels, int samples, long long first, int amplitude = 8000);
// Level of the tone made by MakeToneFrame in dB of full scale.
double ToneLevelDb(int amplitude = 8000);
} // namespace vnsm_test
