// The translator component ("translator.dll"): hands out a translator manager over the kit's
// language packs, which the program exports; this library holds none of the kit's state.
#include "platform/components/ComponentExport.h"
#include "platform/soui/res/ITranslatorMgr.h"

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out)
{
    return SOUI::HandOutInstance(&SOUI::CreateTranslatorMgr, out);
}
