// The picture-decoder component ("imgdecoder-gdip.dll"): hands out the kit's decoder, which the
// program exports; this library holds none of the kit's state.
#include "platform/soui/render/IImgDecoderFactory.h"

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out)
{
    if (!out)
        return FALSE;
    SOUI::IImgDecoderFactory* decoder = nullptr;
    const bool ok = SUCCEEDED(SOUI::CreateImgDecoderFactory(&decoder)) && decoder;
    *out = decoder;
    return ok ? TRUE : FALSE;
}
