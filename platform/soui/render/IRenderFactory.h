#pragma once
// Creates canvases and drawing objects. Creation functions hand back one reference the caller
// owns (a CAutoRefPtr filled through operator&).
#include "platform/soui/render/IImgDecoderFactory.h"
#include "platform/soui/render/IRenderTarget.h"

#include <vector>

namespace SOUI
{
struct GifFrame
{
    CAutoRefPtr<IBitmap> bitmap;
    int delayMs = 0;
};

struct IRenderFactory : IObjRef
{
    virtual HRESULT CreateRenderTarget(IRenderTarget** out, int width, int height) = 0;
    virtual HRESULT CreateBitmap(IBitmap** out) = 0;
    virtual HRESULT CreateFont(IFont** out, const FontDesc& desc) = 0;
    virtual HRESULT CreatePen(IPen** out, int style, COLORREF color, int width) = 0;
    virtual HRESULT CreatePath(IPath** out) = 0;
    // PNG, JPEG, BMP or GIF (first frame). E_FAIL and a null picture for damaged data.
    virtual HRESULT LoadBitmapFromMemory(IBitmap** out, const void* data, size_t size) = 0;
    virtual HRESULT LoadBitmapFromFile(IBitmap** out, const SStringW& path) = 0;
    // Every frame of a GIF with its delay; a still picture gives one frame with delay 0.
    virtual HRESULT LoadGifFromMemory(std::vector<GifFrame>& out, const void* data, size_t size) = 0;
    // Pictures are decoded through this decoder once given; null: the kit's own.
    virtual void SetImgDecoderFactory(IImgDecoderFactory* decoder) = 0;
    virtual IImgDecoderFactory* GetImgDecoderFactory() = 0;
};

// The drawing back end: cairo, pango and SDL2_image.
HRESULT CreateRenderFactory(IRenderFactory** out);
} // namespace SOUI
