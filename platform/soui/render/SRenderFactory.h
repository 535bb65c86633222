/*
 * Declares the factory behind CreateRenderFactory; its one piece of state is the optional picture
 * decoder.
 */
#pragma once
#include "platform/soui/render/IRenderFactory.h"

namespace SOUI
{
class SRenderFactory : public TObjRefImpl<IRenderFactory>
{
public:
    HRESULT CreateRenderTarget(IRenderTarget** out, int width, int height) override;
    HRESULT CreateBitmap(IBitmap** out) override;
    HRESULT CreateFont(IFont** out, const FontDesc& desc) override;
    HRESULT CreatePen(IPen** out, int style, COLORREF color, int width) override;
    HRESULT CreatePath(IPath** out) override;
    HRESULT LoadBitmapFromMemory(IBitmap** out, const void* data, size_t size) override;
    HRESULT LoadBitmapFromFile(IBitmap** out, const SStringW& path) override;
    HRESULT LoadGifFromMemory(std::vector<GifFrame>& out, const void* data, size_t size) override;
    void SetImgDecoderFactory(IImgDecoderFactory* decoder) override { m_decoder = decoder; }
    IImgDecoderFactory* GetImgDecoderFactory() override { return m_decoder; }

private:
    // Null means the built-in SImageCodec is used, so setting a null decoder goes back to it. The
    // smart pointer keeps an installed decoder alive for as long as the factory uses it.
    CAutoRefPtr<IImgDecoderFactory> m_decoder;
};
} // namespace SOUI
