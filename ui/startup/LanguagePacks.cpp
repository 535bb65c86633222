#include "ui/startup/LanguagePacks.h"

#include "platform/soui/core/SApplication.h"
#include "platform/win/DebugOutput.h"

namespace
{
using namespace SOUI;

// Makes a pack from the resource's "language" node and installs it; its language name, or empty
// when the resource does not load.
bool InstallPack(ITranslatorMgr* mgr, const std::wstring& name, const std::wstring& type, bool makeCurrent)
{
    SXmlDoc doc;
    if (!SUiContext::Get().Providers().LoadXml(type + L":" + name, doc))
    {
        OutputDebugStringA(("language pack " + S_CW2A(type + L":" + name) + " not found\n").c_str());
        return false;
    }
    CAutoRefPtr<ITranslator> pack;
    if (FAILED(mgr->CreateTranslator(&pack)) || !pack || !pack->Load(doc.Child(L"language")))
        return false;
    if (makeCurrent)
        mgr->SetLanguage(pack->name());
    return mgr->InstallTranslator(pack);
}
} // namespace

bool LoadLanguagePacks(const std::wstring& name1, const std::wstring& type1, const std::wstring& name2,
                       const std::wstring& type2)
{
    SApplication* app = SApplication::getSingletonPtr();
    ITranslatorMgr* mgr = app ? app->GetTranslatorMgr() : nullptr;
    if (!mgr)
        return false;
    const bool own = InstallPack(mgr, name1, type1, true);

    // The global pack is read with one more provider over the program's own module.
    CAutoRefPtr<IResProvider> extra;
    if (SUCCEEDED(CreateResProvider(RES_PE, &extra)) && extra)
    {
        extra->Init(0, 0);
        SUiContext::Get().Providers().AddResProvider(extra);
    }
    const bool global = InstallPack(mgr, name2, type2, false);
    if (extra)
        SUiContext::Get().Providers().RemoveResProvider(extra);
    return own && global;
}
