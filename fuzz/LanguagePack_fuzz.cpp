// A language pack as the kit reads it from the resources: parsed, installed, asked for texts.
#include "platform/soui/res/STranslator.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SOUI::SXmlDoc doc;
    if (!doc.LoadBuffer(data, size) || !doc.Root())
        return 0;
    SOUI::STranslatorMgr mgr;
    SOUI::CAutoRefPtr<SOUI::ITranslator> pack;
    if (FAILED(mgr.CreateTranslator(&pack)) || !pack->Load(doc.Root()))
        return 0;
    mgr.InstallTranslator(pack);
    mgr.SetLanguage(pack->name());
    // Every item's source in its context, and one text no pack has.
    for (SOUI::SXmlNode ctx : doc.Root().Children(L"context"))
        for (SOUI::SXmlNode item : ctx.Children(L"item"))
            mgr.tr(item.Attribute(L"src"), ctx.Attribute(L"name"));
    mgr.tr(L"提示", L"");
    mgr.UninstallTranslator(pack);
    return 0;
}
