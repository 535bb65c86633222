// The render component ("render-skia.dll"): hands out the kit's render factory. The kit itself
// lives in the program, which exports it; this library holds none of its state.
#include "platform/components/ComponentExport.h"
#include "platform/soui/render/IRenderFactory.h"

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out)
{
    return SOUI::HandOutInstance(&SOUI::CreateRenderFactory, out);
}
