#pragma once
// The program's look for tests that build windows from its layouts.
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/ProgramSkins.h"

#include <gtest/gtest.h>

// The program's resources, theme and English texts in the kit, once per program (inline: the
// resource folder is known to the test programs only).
inline void LoadProgramUiOnce()
{
    using namespace SOUI;

    static bool loaded = false;
    if (loaded)
        return;
    SUiContext& ui = SUiContext::Get();
    if (!ui.RenderFactory())
    {
        CAutoRefPtr<IRenderFactory> factory;
        ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
        ui.SetRenderFactory(factory);
    }
    ASSERT_NO_FATAL_FAILURE(LoadProgramSkins());
    SXmlDoc theme;
    ASSERT_TRUE(ui.Providers().LoadXml(L"UIDEFGLOBAL:global_theme_style", theme));
    ui.Styles().GlobalPool()->InitFromThemeStyle(theme.Root(), L"default");
    for (const wchar_t* id : {L"lang:en", L"LANGGLOBAL:en"})
    {
        CAutoRefPtr<ITranslator> t;
        ASSERT_EQ(ui.Translators().CreateTranslator(&t), S_OK);
        SXmlDoc doc;
        ASSERT_TRUE(ui.Providers().LoadXml(id, doc));
        ASSERT_TRUE(t->Load(doc.Root()));
        ui.Translators().InstallTranslator(t);
    }
    ui.Translators().SetLanguage(L"en");
    loaded = true;
}
