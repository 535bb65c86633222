#pragma once
// The program's resources from the built folder and its global skins in the kit's pool, for
// tests that draw with them. VNSM_UIRES_DIR comes from the test's own target. It asserts, so
// call it through ASSERT_NO_FATAL_FAILURE.
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SUiContext.h"

#include <gtest/gtest.h>

inline void LoadProgramSkins()
{
    SOUI::SUiContext& ui = SOUI::SUiContext::Get();
    SOUI::CAutoRefPtr<SOUI::IResProvider> files;
    ASSERT_EQ(SOUI::CreateResProvider(SOUI::RES_FILE, &files), S_OK);
    ASSERT_TRUE(files->Init(reinterpret_cast<WPARAM>(L"" VNSM_UIRES_DIR), 0));
    ui.Providers().AddResProvider(files);
    SOUI::SXmlDoc skins;
    ASSERT_TRUE(ui.Providers().LoadXml(L"UIDEFGLOBAL:global_skin", skins));
    ui.Skins().GlobalPool()->LoadSkins(skins.Root(), &ui);
}
