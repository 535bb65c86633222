/*
 * Creates one loader for each filled slot and runs it at once; the slots own the loaders, and
 * dropping a loader takes its resource provider out of the application's list.
 */
#include "ui/startup/GlobalUiDefSet.h"

using SOUI::SSouiResourceLoader;

void CGlobalUiDefSet::Load(HMODULE module, const std::wstring& /*theme*/)
{
    m_slots[kSkin] = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kSkin);
    m_slots[kStyle] = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kStyle);
    m_slots[kColor] = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kColor);
    m_slots[kThemeStyle] = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kThemeStyle);
    const WPARAM mod = reinterpret_cast<WPARAM>(module);
    m_slots[kSkin]->Load(mod, L"UIDEFGLOBAL:global_skin");
    m_slots[kStyle]->Load(mod, L"UIDEFGLOBAL:global_style");
    m_slots[kColor]->Load(mod, L"UIDEFGLOBAL:global_color");
    m_slots[kThemeStyle]->Load(mod, L"UIDEFGLOBAL:global_theme_style");
}

void CGlobalUiDefSet::Reset()
{
    // Empty slots, such as kString, are skipped, so the destructor may call this again after an
    // explicit Reset.
    for (Slot slot : {kSkin, kStyle, kString, kColor, kThemeStyle})
        if (m_slots[slot])
            m_slots[slot].reset();
}
