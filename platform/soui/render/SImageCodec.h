#pragma once
// Picture files through SDL2_image: decoded into canvas pixels (premultiplied), saved from them
// with straight alpha again.
#include "platform/soui/render/IRenderFactory.h"

namespace SOUI
{
namespace SImageCodec
{
HRESULT Decode(const void* data, size_t size, IBitmap** out);
HRESULT DecodeFrames(const void* data, size_t size, std::vector<GifFrame>& out);
// Straight ARGB rows of width * 4 bytes from premultiplied canvas rows.
HRESULT Encode(const IBitmap* bmp, ImageFormat format, std::vector<BYTE>& out);
} // namespace SImageCodec
} // namespace SOUI
