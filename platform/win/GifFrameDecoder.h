#pragma once
// One GIF frame's pixels, decoded here rather than by SDL2_image: its reader follows a code table
// that a few bytes can make circular and then writes past its own stack.
#include <SDL2/SDL.h>

#include <cstddef>

namespace PictureDecoder
{
// The frame whose image descriptor (",") starts at gif[begin] and whose data sub-blocks end at
// gif[end], as an 8-bit surface of the descriptor's size in the frame's colours (its own table,
// else the file's), with transparent (-1: none) as the colour key. Pixels the data does not reach
// stay 0; codes that make no sense end the data there. Null when the bytes end before the data.
SDL_Surface* DecodeGifFrame(const unsigned char* gif, size_t size, size_t begin, size_t end, int transparent);
} // namespace PictureDecoder
