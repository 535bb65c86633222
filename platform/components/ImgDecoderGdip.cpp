// The picture-decoder component ("imgdecoder-gdip.dll"): hands out the kit's decoder, which the
// program exports; this library holds none of the kit's state.
#include "platform/components/ComponentExport.h"
#include "platform/soui/render/IImgDecoderFactory.h"

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out)
{
    return SOUI::HandOutInstance(&SOUI::CreateImgDecoderFactory, out);
}
