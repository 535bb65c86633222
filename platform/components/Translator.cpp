// The translator component ("translator.dll"): hands out a translator manager over the kit's
// language packs, which the program exports; this library holds none of the kit's state.
#include "platform/soui/res/ITranslatorMgr.h"

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out)
{
    if (!out)
        return FALSE;
    SOUI::ITranslatorMgr* mgr = nullptr;
    const bool ok = SUCCEEDED(SOUI::CreateTranslatorMgr(&mgr)) && mgr;
    *out = mgr;
    return ok ? TRUE : FALSE;
}
