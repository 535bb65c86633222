/*
 * Creates the kit's drawing objects and loads pictures from memory or files. Each create call
 * hands a new reference counted object to the caller through an out pointer. Picture loading goes
 * to the installed decoder factory if there is one and to SImageCodec otherwise; the file route
 * ends in the memory route, so it follows the same choice.
 */
#include "platform/soui/render/SRenderFactory.h"

#include "platform/soui/render/SBitmap.h"
#include "platform/soui/render/SFont.h"
#include "platform/soui/render/SImageCodec.h"
#include "platform/soui/render/SPath.h"
#include "platform/soui/render/SPen.h"
#include "platform/soui/render/SRenderTarget.h"
#include "platform/win/PictureDecoder.h"
#include "platform/win/RegularFile.h"


namespace SOUI
{
HRESULT SRenderFactory::CreateRenderTarget(IRenderTarget** out, int width, int height)
{
    if (!out)
        return E_POINTER;
    auto* rt = new SRenderTarget(width, height);
    // The constructor cannot return an error; it falls back to a 0 x 0 canvas when allocation
    // fails. Asking for 800 x 600 and getting 0 x 0 is how that shows. Negative sizes are clamped
    // here as they are there, so they do not count as failures.
    if (rt->GetSize() != CSize(std::max(width, 0), std::max(height, 0)))
    {
        rt->Release();
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = rt;
    return S_OK;
}

HRESULT SRenderFactory::CreateBitmap(IBitmap** out)
{
    if (!out)
        return E_POINTER;
    // The bitmap starts out empty, at 0 x 0.
    auto* bmp = new SBitmap();
    bmp->Init(0, 0);
    *out = bmp;
    return S_OK;
}

HRESULT SRenderFactory::CreateFont(IFont** out, const FontDesc& desc)
{
    if (!out)
        return E_POINTER;
    *out = new SFont(desc);
    return S_OK;
}

HRESULT SRenderFactory::CreatePen(IPen** out, int style, COLORREF color, int width)
{
    if (!out)
        return E_POINTER;
    *out = new SPen(style, color, width);
    return S_OK;
}

HRESULT SRenderFactory::CreatePath(IPath** out)
{
    if (!out)
        return E_POINTER;
    *out = new SPath();
    return S_OK;
}

// The out pointer is not checked here; that is left to the decoder that gets the call.
HRESULT SRenderFactory::LoadBitmapFromMemory(IBitmap** out, const void* data, size_t size)
{
    if (m_decoder)
        return m_decoder->DecodeImage(data, size, out);
    return SImageCodec::Decode(data, size, out);
}

HRESULT SRenderFactory::LoadBitmapFromFile(IBitmap** out, const SStringW& path)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<unsigned char> bytes;
    // Read is given the decoder's own size limit, and a file that cannot be read gives E_FAIL with
    // a null bitmap.
    if (!RegularFile::Read(S_CW2A(path), bytes, PictureDecoder::kMaxFileBytes))
        return E_FAIL;
    return LoadBitmapFromMemory(out, bytes.data(), bytes.size());
}

HRESULT SRenderFactory::LoadGifFromMemory(std::vector<GifFrame>& out, const void* data, size_t size)
{
    if (m_decoder)
        return m_decoder->DecodeFrames(data, size, out);
    return SImageCodec::DecodeFrames(data, size, out);
}

HRESULT CreateRenderFactory(IRenderFactory** out)
{
    if (!out)
        return E_POINTER;
    *out = new SRenderFactory();
    return S_OK;
}
} // namespace SOUI
