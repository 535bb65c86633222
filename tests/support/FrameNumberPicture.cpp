/*
 * Draws a number into the luma plane of a frame as two rows of 16 blocks and reads it back from a
 * decoded picture. The first row holds the bits, the second their complement, and reading fails
 * when the two rows do not disagree at each bit. Drawing and reading share BlockSize, so a picture
 * must be read at the width it was drawn with.
 */
#include "tests/support/FrameNumberPicture.h"

#include "mirror/media/FFmpeg.h"

extern "C"
{
#include <libavutil/pixdesc.h>
}

namespace TestMedia
{
namespace
{
constexpr int kBits = 16;
constexpr int kBlack = 16;
constexpr int kWhite = 235;

int BlockSize(int width)
{
    // Rounded down to an even size, so block edges meet the half-size chroma grid: width 150 gives
    // 9, then 8.
    return (width / kBits) & ~1;
}

bool HasLumaPlane(int format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    // A step of 1 in plane 0 means luma bytes lie side by side, as ReadPictureNumber's indexing
    // needs; packed YUV fails here.
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && desc->comp[0].depth == 8 &&
           desc->comp[0].plane == 0 && desc->comp[0].step == 1;
}
} // namespace

bool DrawNumberedPicture(AVFrame* frame, int number)
{
    if (!frame || frame->width < kMinPictureWidth || frame->height < kMinPictureHeight ||
        (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P))
        return false;
    const int w = frame->width, h = frame->height;
    const int block = BlockSize(w);
    const int band = 2 * block;
    // Moving content: a diagonal ramp that slides and a square that wanders.
    const int boxSize = h / 4;
    const int boxX = (number * 7) % (w - boxSize);
    // At 128x48 the band is 16 and the square 12 high, so it moves over 20 rows. With no room left
    // the divisor becomes 1, as a remainder by zero is undefined.
    const int boxY = band + (number * 3) % (h - band - boxSize > 0 ? h - band - boxSize : 1);
    for (int y = 0; y < h; ++y)
    {
        uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < w; ++x)
        {
            int v;
            if (y < band)
            {
                const int bit = x / block;
                // Columns left over by the rounding are grey: at width 150 the code ends at column
                // 128.
                if (bit >= kBits)
                    v = 128;
                else
                {
                    // The highest bit is leftmost, so number 5 sets blocks 13 and 15: white in the
                    // first row, black in the second.
                    const bool one = (number >> (kBits - 1 - bit)) & 1;
                    v = (y < block) == one ? kWhite : kBlack;
                }
            }
            else if (x >= boxX && x < boxX + boxSize && y >= boxY && y < boxY + boxSize)
                v = 200;
            else
                v = 40 + ((x + y + 4 * number) & 0x7F);
            row[x] = static_cast<uint8_t>(v);
        }
    }
    for (int plane = 1; plane <= 2; ++plane)
    {
        for (int y = 0; y < (h + 1) / 2; ++y)
        {
            uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
            for (int x = 0; x < (w + 1) / 2; ++x)
                row[x] = static_cast<uint8_t>(2 * y < band ? 128
                                                           : 128 + ((plane == 1 ? x : y) + number) % 32 - 16);
        }
    }
    return true;
}

int ReadPictureNumber(const AVFrame* frame)
{
    if (!frame || !frame->data[0] || frame->width < kMinPictureWidth || frame->height < kMinPictureHeight ||
        !HasLumaPlane(frame->format))
        return -1;
    const int block = BlockSize(frame->width);
    auto blockIsWhite = [&](int bit, int rowOfBlocks)
    {
        // Only the middle half of a block is averaged, away from edges that compression blurs: a
        // block of 8 is sampled from offset 2 over 4 pixels.
        const int x0 = bit * block + block / 4, y0 = rowOfBlocks * block + block / 4;
        long sum = 0, n = 0;
        for (int y = y0; y < y0 + block / 2; ++y)
            for (int x = x0; x < x0 + block / 2; ++x, ++n)
                sum += frame->data[0][static_cast<ptrdiff_t>(y) * frame->linesize[0] + x];
        return sum > 128 * n;
    };
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit)
    {
        const bool one = blockIsWhite(bit, 0);
        // An intact bit is white in exactly one row; equal rows mean the code is damaged or
        // absent.
        if (one == blockIsWhite(bit, 1))
            return -1;
        number = (number << 1) | (one ? 1 : 0);
    }
    return number;
}
} // namespace TestMedia
