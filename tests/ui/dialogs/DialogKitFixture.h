/*
 * Gives each test a fresh UI context and tears it down again. SetUp fills the context first, then
 * starts the kit, then creates the application on the same render factory. A derived fixture
 * changes the start through BeforeKit.
 */
#pragma once
// Headless dialog-kit tests: the program's resources from the built folder, English texts, the
// program's classes and the dialog kit's tooltip factory, SDL's dummy driver and the hand-run message clock.
#include "platform/soui/core/SApplication.h"
#include "platform/soui/core/SDpi.h"
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ProgramSkins.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/ToolTipFactory.h"
#include "ui/startup/ProgramClasses.h"
#include "utility/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <memory>

class DialogKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMainThreadDispatcher::GetInstance();
        SOUI::SUiContext::Reset();
        SOUI::SUiContext& ui = SOUI::SUiContext::Get();
        SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
        ASSERT_EQ(SOUI::CreateRenderFactory(&factory), S_OK);
        ui.SetRenderFactory(factory);
        // A fatal assertion inside a helper leaves only the helper, so this macro is needed to end
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(LoadProgramSkins());
        SOUI::SXmlDoc theme;
        ASSERT_TRUE(ui.Providers().LoadXml(L"UIDEFGLOBAL:global_theme_style", theme));
        ui.Styles().GlobalPool()->InitFromThemeStyle(theme.Root(), L"default");
        for (const wchar_t* id : {L"lang:en", L"LANGGLOBAL:en"})
        {
            SOUI::CAutoRefPtr<SOUI::ITranslator> t;
            ASSERT_EQ(ui.Translators().CreateTranslator(&t), S_OK);
            SOUI::SXmlDoc doc;
            ASSERT_TRUE(ui.Providers().LoadXml(id, doc));
            ASSERT_TRUE(t->Load(doc.Root()));
            ui.Translators().InstallTranslator(t);
        }
        ui.Translators().SetLanguage(L"en");
        RegisterProgramClassesBeforeWebEngine();
        BeforeKit();
        kit = std::make_unique<KitFixture>(manualClock);
        ASSERT_TRUE(kit->Started());
        app = std::make_unique<SOUI::SApplication>(factory);
        SOUI::CAutoRefPtr<SOUI::IToolTipFactory> tips;
        // Attach takes over the reference the new object starts with, so none is left over.
        tips.Attach(new SOUI::ToolTipFactory());
        app->SetToolTipFactory(tips);
        CModalDlgStack::GetInstance().Reset();
    }

    // The kit goes before the application, the reverse of what member destruction would do, and
    // the context they both use goes last.
    void TearDown() override
    {
        CModalDlgStack::GetInstance().Reset();
        SOUI::SetWindowDpiHook(nullptr);
        SOUI::SetDpiAwareness(0);
        kit.reset();
        app.reset();
        SOUI::SUiContext::Reset();
    }

    // A gui test starts its X server here, before the window system.
    virtual void BeforeKit() {}

    // Read once, when SetUp makes the kit, so a derived fixture has to change it in its
    // constructor or in BeforeKit.
    bool manualClock = true;
    std::unique_ptr<KitFixture> kit;
    std::unique_ptr<SOUI::SApplication> app;
};
