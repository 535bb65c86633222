/*
 * Loads one XML resource and hands the child node matching the loader's kind to the matching
 * global pool. The provider joins the application's list on the first Load and leaves it in the
 * destructor.
 */
#include "ui/startup/SSouiResourceLoader.h"

#include "platform/soui/res/SUiContext.h"
#include "ui/startup/UiTheme.h"

namespace SOUI
{
SSouiResourceLoader::~SSouiResourceLoader()
{
    if (m_provider)
        SUiContext::Get().Providers().RemoveResProvider(m_provider);
}

bool SSouiResourceLoader::Load(WPARAM moduleOrFolder, const SStringW& name, int providerType)
{
    SUiContext& ui = SUiContext::Get();
    // A later Load reuses the provider and only points it at the new module or folder;
    // providerType then has no effect.
    if (!m_provider)
    {
        if (FAILED(CreateResProvider(providerType, &m_provider)) || !m_provider)
            return false;
        ui.Providers().AddResProvider(m_provider);
    }
    m_provider->Init(moduleOrFolder, 0);

    SStringW type, resName;
    // "UIDEFGLOBAL:global_skin" splits into type UIDEFGLOBAL and name global_skin.
    if (!SplitResId(name, type, resName))
        return false;
    SXmlDoc doc;
    // The lookup goes through the application's whole list, so the provider has to be added and
    // initialised before this.
    if (!ui.Providers().LoadXml(type + L":" + resName, doc))
        return false;

    switch (m_kind)
    {
    case kStyle:
        ui.Styles().GlobalPool()->Init(doc.Child(L"style"));
        break;
    case kThemeStyle:
        // Only the section of the current theme; none for an unknown theme.
        ui.Styles().GlobalPool()->InitFromThemeStyle(doc.Child(L"themeStyle"), GetUiThemeName());
        break;
    case kSkin:
        ui.Skins().GlobalPool()->LoadSkins(doc.Child(L"skin"), &ui);
        break;
    case kColor:
        ui.Colors().Init(doc.Child(L"color"));
        break;
    case kString:
        ui.Strings().Init(doc.Child(L"string"));
        break;
    }
    return true;
}
} // namespace SOUI
