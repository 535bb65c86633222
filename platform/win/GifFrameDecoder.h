#pragma once
// One GIF frame's pixels, decoded here rather than by SDL2_image: its reader follows a code table
// that a few bytes can make circular and then writes past its own stack.
#include <SDL2/SDL.h>

#include <cstddef>

namespace PictureDecoder
{
// The frame whose image descriptor (",") starts at gif[begin], read up to its LZW code size. The
// one rule of what a frame is: the header walk counts (and budgets) exactly the frames the reader
// decodes.
struct GifFrameHead
{
    enum class Verdict
    {
        Frame,
        Cut,         // the bytes end before the code size
        BadCodeSize, // no LZW code size the reader takes (1..11)
        BadSize,     // empty, or wider or higher than the logical screen it is laid on
    };
    Verdict verdict = Verdict::Cut;
    int x = 0, y = 0, w = 0, h = 0;
    unsigned char flags = 0;
    size_t table = 0;   // its colour table, when it has one of its own (flags & 0x80)
    size_t codeSize = 0; // the code size byte; the data sub-blocks follow it
};
// The frame's head within gif[0, end).
GifFrameHead ReadGifFrameHead(const unsigned char* gif, size_t end, size_t begin);

// The frame whose image descriptor starts at gif[begin] and whose data sub-blocks end at
// gif[end], as an 8-bit surface of the descriptor's size in the frame's colours (its own table,
// else the file's), with transparent (-1: none) as the colour key. Pixels the data does not reach
// stay 0; codes that make no sense end the data there. Null unless its head is a frame.
SDL_Surface* DecodeGifFrame(const unsigned char* gif, size_t size, size_t begin, size_t end, int transparent);
} // namespace PictureDecoder
