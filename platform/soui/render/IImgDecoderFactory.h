#pragma once
// The picture decoder as a component object: the program gets it from the decoder library and
// gives it to the render factory, which then decodes through it.
#include "platform/soui/render/IBitmap.h"

#include <vector>

namespace SOUI
{
struct GifFrame;

struct IImgDecoderFactory : IObjRef
{
    // PNG, JPEG, BMP or GIF (first frame). E_FAIL and a null picture for damaged data.
    virtual HRESULT DecodeImage(const void* data, size_t size, IBitmap** out) = 0;
    // Every frame with its delay; a still picture gives one frame with delay 0.
    virtual HRESULT DecodeFrames(const void* data, size_t size, std::vector<GifFrame>& out) = 0;
};

// The kit's decoder (SDL2_image).
HRESULT CreateImgDecoderFactory(IImgDecoderFactory** out);
} // namespace SOUI
