#pragma once
// The global UI definitions (skins, styles, theme styles, colours) loaded from the program's
// resources at start-up; each slot's loader keeps its provider until Reset.
#include "platform/win/Resource.h"
#include "ui/startup/SSouiResourceLoader.h"

#include <string>

class CGlobalUiDefSet
{
public:
    enum Slot
    {
        kSkin = 0,
        kStyle = 1,
        kThemeStyle = 2,
        kString = 3, // never filled
        kColor = 4,
        kSlots = 5
    };

    ~CGlobalUiDefSet() { Reset(); }

    // Loads "UIDEFGLOBAL:global_skin", "global_style", "global_color", "global_theme_style" from
    // the module. The theme style follows the process-wide theme name, not the argument.
    void Load(HMODULE module, const std::wstring& theme);
    // Releases the filled slots in the order skin, style, string, colour, theme style.
    void Reset();

    const SOUI::SSouiResourceLoaderPtr& Loader(Slot slot) const { return m_slots[slot]; }

private:
    SOUI::SSouiResourceLoaderPtr m_slots[kSlots];
};
