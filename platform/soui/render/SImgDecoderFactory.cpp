/*
 * Offers the SImageCodec functions as a reference counted decoder object, the kind SRenderFactory
 * accepts through SetImgDecoderFactory. It keeps no state: both calls pass their arguments and
 * results straight through, so the codec's argument checks apply.
 */
#include "platform/soui/render/IImgDecoderFactory.h"
#include "platform/soui/render/SImageCodec.h"

namespace SOUI
{
namespace
{
class SImgDecoderFactory : public TObjRefImpl<IImgDecoderFactory>
{
public:
    HRESULT DecodeImage(const void* data, size_t size, IBitmap** out) override
    {
        return SImageCodec::Decode(data, size, out);
    }
    HRESULT DecodeFrames(const void* data, size_t size, std::vector<GifFrame>& out) override
    {
        return SImageCodec::DecodeFrames(data, size, out);
    }
};
} // namespace

HRESULT CreateImgDecoderFactory(IImgDecoderFactory** out)
{
    if (!out)
        return E_POINTER;
    *out = new SImgDecoderFactory();
    return S_OK;
}
} // namespace SOUI
