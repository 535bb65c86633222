#pragma once
// Picture files through SDL2_image, decoded only after their header has told their size: a few
// bytes can claim billions of pixels, and the decoders allocate whatever the header says. Only
// formats whose header is read here are decoded (PNG, JPEG, GIF, BMP, WebP), each by its own
// decoder (GIF frames by ours), so the size that was checked is the size that gets decoded.
#include <SDL2/SDL_image.h>

#include <cstddef>

namespace PictureDecoder
{
// No picture decodes to more pixels than this.
constexpr long long kMaxPixels = 4096LL * 4096;
// What each frame of an animation holds besides its pixels, as measured (64-bit glibc) where it
// peaks, once the kit has made its picture: the SDL surface with its blit map and its pixels'
// alignment slack (400 bytes for 1 x 1), the kit's cairo surface over those pixels with its pixman
// image (672) and user data (32), the picture object (32), the frame in the skin's list (16) and
// the animation's pointer and delay (12): 1,160 bytes, rounded up. A file of a million empty
// frames of one pixel is 12 MB but held 1.5 GB.
constexpr long long kFrameOverheadBytes = 1280;
// No animation decodes to more than this: every frame's pixels (4 bytes each) and overhead.
constexpr long long kMaxAnimationBytes = kMaxPixels * 4;
// The kit's canvases end at this many pixels a side.
constexpr int kMaxSide = 32767;
// No larger picture file is read or downloaded: the largest picture the budget lets through,
// uncompressed, with room for its headers.
constexpr size_t kMaxFileBytes = static_cast<size_t>(kMaxPixels) * 4 + (1u << 20);

enum class Format
{
    Unknown,
    Png,
    Jpeg,
    Gif,
    Bmp,
    Webp,
};

struct Header
{
    Format format = Format::Unknown;
    // Of the picture a still decode yields (a GIF's first frame).
    long long width = 0;
    long long height = 0;
    // GIF: the frames the reader decodes; 1 otherwise.
    long long frames = 0;
    // GIF: the logical screen every frame of the animation is laid on (none is larger); the
    // picture's own size otherwise.
    long long canvasWidth = 0;
    long long canvasHeight = 0;
};

// False when the bytes are no picture of a format taken here or the header is cut short.
bool ReadHeader(const void* data, size_t size, Header& out);
// The still picture fits the budget.
bool FitsBudget(const Header& header);
// The whole animation (every frame a canvas of the logical screen's size, with its overhead)
// fits the budget.
bool AnimationFitsBudget(const Header& header);

// A new surface, or null when the bytes are no picture, or one past the budget.
SDL_Surface* Decode(const void* data, size_t size);
// The frames of a GIF within the budget, each decoded on its own from the blocks the header
// walk found and laid on a canvas of the logical screen's size; null for anything else (decode
// that as a still).
IMG_Animation* DecodeAnimation(const void* data, size_t size);
} // namespace PictureDecoder
