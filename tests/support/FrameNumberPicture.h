#pragma once
// Test pictures that carry their own number: a band of large black and white blocks across the
// top (16 bits, then their complement, so a damaged read is recognised) above a moving pattern.
// The blocks survive lossy compression, so a test can read which picture it got back.
struct AVFrame;

namespace TestMedia
{
// Smallest picture the code fits in.
constexpr int kMinPictureWidth = 128;
constexpr int kMinPictureHeight = 48;

// Draws picture `number` (0..65535) into a writable YUV 4:2:0 8-bit frame.
bool DrawNumberedPicture(AVFrame* frame, int number);
// The number drawn into a decoded picture (any 8-bit format with the luma plane first), or -1.
int ReadPictureNumber(const AVFrame* frame);
} // namespace TestMedia
